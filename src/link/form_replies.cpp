// Received bytes: framed by ComDataPacket1 and handled packet by packet.

#include "console/main_form.h"

#include "base/text.h"

#include <QPlainTextEdit>

#include <vector>

namespace kavrel {

void TForm1::ComPortReceived(const QByteArray& bytes) {
    std::vector<std::string> packets;
    ComDataPacket1.Feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), packets);
    for (const std::string& packet : packets) AppendLine(Memo, Trim(packet));
}

} // namespace kavrel
