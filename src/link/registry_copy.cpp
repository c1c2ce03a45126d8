/*
 * Turns the port settings into the values of one registry key and back, and keeps those values in
 * a file. Saving builds the values first, then merges them into the file's current text in a
 * callback given to UpdateFileContent. Loading goes through the same call to read the values or to
 * add a key that is not there, and touches the settings only after it has succeeded. A parse error
 * inside either callback is caught, noted in a flag and thrown anew afterwards, with the path in
 * its detail.
 */
#include "link/registry_copy.h"

#include "base/error.h"
#include "base/text.h"
#include "base/whole_file.h"
#include "link/registry_copy_shared.h"

namespace kavrel {

namespace {

using registry_copy::FailLoad;

[[noreturn]] void FailStore() { throw Error(std::string(kStoreSettingsFailed)); }

// The failures of the file itself, with the file and the reason as their detail.
[[noreturn]] void FailLoad(const FileFailure& why) {
    throw Error(std::string(kLoadSettingsFailed), FailureDetail(why));
}
[[noreturn]] void FailStore(const FileFailure& why) {
    throw Error(std::string(kStoreSettingsFailed), FailureDetail(why));
}

constexpr std::string_view kNotRegistryExport = "not a registry export that the console can read";
// Stands in when ApplyRegistryValues throws without a detail, which does not tell the two cases
// apart.
constexpr std::string_view kWrongValue =
    "a value of the key has the wrong type, or CustomBaudRate is missing after Custom";

// An empty text from TextOf means the list lacks the value. Stored as such, data bits outside the
// list would come back as 8 on "Load", so the save fails instead.
template <typename T, std::size_t N>
std::string ListedText(const std::array<SettingText<T>, N>& list, T value) {
    const std::string_view text = TextOf(list, value);
    if (text.empty()) FailStore();
    return std::string(text);
}

// The text of a value for "Load": empty when the key does not hold it.
std::string TextValue(const RegistryValues& values, std::string_view name) {
    const RegistryValue* value = FindRegistryValue(values, name);
    if (value == nullptr) return {};
    // A missing value and one of the wrong type part here: without "Port" the text is empty, but
    // "Port"=dword:00000001 is a failure.
    if (const auto* text = std::get_if<std::string>(&value->data)) return *text;
    FailLoad();
}

} // namespace

const RegistryValue* FindRegistryValue(const RegistryValues& values, std::string_view name) {
    // Searching from the back lets the last of several equal names win. The pointer goes into the
    // vector and holds only until that changes.
    for (auto it = values.rbegin(); it != values.rend(); ++it)
        if (EqualIgnoringCase(it->name, name)) return &*it;
    return nullptr;
}

RegistryValues SettingsToRegistryValues(const PortSettings& settings) {
    RegistryValues values;
    values.push_back({"Port", settings.port});
    values.push_back({"BaudRate", ListedText(kBaudRateTexts, settings.baudRate)});
    // A rate saved earlier may stay in the file, since SetRegistryCopyKey keeps values it is not
    // given. It does no harm: "Load" looks at it only after Custom.
    if (settings.baudRate == kCustomBaudRate)
        values.push_back({"CustomBaudRate", static_cast<std::uint32_t>(settings.customBaudRate)});
    values.push_back({"StopBits", ListedText(kStopBitsTexts, settings.stopBits)});
    values.push_back({"DataBits", ListedText(kDataBitsTexts, settings.dataBits)});
    values.push_back({"Parity", ListedText(kParityTexts, settings.parity)});
    values.push_back({"FlowControl", std::string(FlowControlText(settings.flow))});
    return values;
}

void ApplyRegistryValues(const RegistryValues& values, PortSettings& settings) {
    settings.port = TextValue(values, "Port");
    settings.baudRate = ValueOf(kBaudRateTexts, TextValue(values, "BaudRate")).value_or(9600);
    if (settings.baudRate == kCustomBaudRate) {
        const RegistryValue* custom = FindRegistryValue(values, "CustomBaudRate");
        // Null both for a missing value and for one that is not a number, so one check covers the
        // two.
        const auto* number = custom ? std::get_if<std::uint32_t>(&custom->data) : nullptr;
        if (number == nullptr) FailLoad();
        // A rate of 0 would hang the line up (B0), and one beyond a signed rate would be
        // set as a negative one: neither is a rate any device takes.
        if (*number < 1 || *number > kMostCustomBaudRate)
            throw Error(std::string(kLoadSettingsFailed),
                        "CustomBaudRate " + std::to_string(*number) + " is no baud rate (1 to " +
                            std::to_string(kMostCustomBaudRate) + ")");
        settings.customBaudRate = static_cast<int>(*number);
    }
    settings.stopBits =
        ValueOf(kStopBitsTexts, TextValue(values, "StopBits")).value_or(StopBits::One);
    settings.dataBits = ValueOf(kDataBitsTexts, TextValue(values, "DataBits")).value_or(8);
    settings.parity = ValueOf(kParityTexts, TextValue(values, "Parity")).value_or(Parity::None);
    ApplyFlowControlText(settings.flow, TextValue(values, "FlowControl"));
}

std::string RegistryCopyPath(const std::string& configDir) {
    return configDir + "/Morvik/ComPort.reg";
}

void SaveRegistryCopy(const std::string& configDir, const PortSettings& settings) {
    const std::string path = RegistryCopyPath(configDir);
    // Built before the file is touched, so a setting without a text throws while the file is still
    // as it was.
    const RegistryValues values = SettingsToRegistryValues(settings);
    bool malformed = false;
    const std::optional<FileFailure> failure =
        UpdateFileContent(path,
                          [&](const FileContent& current) -> std::optional<std::string> {
                              try {
                                  // Its error speaks of loading; catching it here lets the save
                                  // report its own message.
                                  return SetRegistryCopyKey(current.content, values);
                              } catch (const Error&) {
                                  // A file that cannot be read as a registry export stays as it is:
                                  // whatever it holds may be someone's, and "Save" would otherwise
                                  // wipe it.
                                  malformed = true;
                                  return std::nullopt;
                              }
                          },
                          {.createFolders = true});
    if (malformed) FailStore(FileFailure{path, std::string(kNotRegistryExport)});
    if (failure) FailStore(*failure);
}

void LoadRegistryCopy(const std::string& configDir, PortSettings& settings) {
    const std::string path = RegistryCopyPath(configDir);
    std::optional<RegistryValues> values;
    bool malformed = false;
    const std::optional<FileFailure> failure =
        UpdateFileContent(path,
                          [&](const FileContent& current) -> std::optional<std::string> {
                              try {
                                  // An existing empty file is parsed too and counts as malformed,
                                  // whereas a save fills it.
                                  if (current.outcome == ReadOutcome::Read)
                                      values = ParseRegistryCopy(current.content);
                                  // A key without values gives an empty list, not std::nullopt, so
                                  // nothing is written for it.
                                  if (values) return std::nullopt;
                                  return SetRegistryCopyKey(current.content, {});
                              } catch (const Error&) {
                                  malformed = true;
                                  return std::nullopt;
                              }
                          },
                          {.createFolders = true});
    if (malformed) FailLoad(FileFailure{path, std::string(kNotRegistryExport)});
    if (failure) FailLoad(*failure);
    // The key was only just created: the empty list gives an empty port name, 9600 baud, 8 data
    // bits, no parity and 1 stop bit.
    if (!values) values.emplace();
    try {
        ApplyRegistryValues(*values, settings);
    } catch (const Error& refusal) {
        // A detail already there, such as the one for CustomBaudRate 0, is passed on; either way
        // the path is added.
        FailLoad(FileFailure{path, refusal.Detail().empty() ? std::string(kWrongValue)
                                                            : refusal.Detail()});
    }
}

} // namespace kavrel
