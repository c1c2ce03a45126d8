// The receive log's store against a plain model: a list of lines with the byte number where
// each begins, dropped by the same rule stated simply (while the lines kept take more than the
// budget and the newest line does not begin in the oldest block, every line that begins in
// that block goes).
//
// Input: a budget of at most eight blocks, then a sequence of operations, each chosen by one byte:
// append a text taken from the input (its CR and LF bytes break lines), append many lines of one
// length (to cross blocks quickly), set a budget, or clear. After every operation the store and the
// model agree on the line numbers, every line's bytes (looked up by number and walked span by
// span), the text, and the byte counts; and the store never keeps more than the budget unless its
// newest line alone needs the block it begins in.

#include "fuzz_input.h"

#include "link/receive_log_store.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>

using kavrel::ReceiveLogStore;
using kavrel::fuzz::FuzzInput;
using kavrel::fuzz::Require;

namespace {

constexpr std::int64_t kBlock = ReceiveLogStore::kBlockSize;

class Model {
public:
    void Append(std::string_view text) {
        std::string line;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (i < text.size() && text[i] != '\r' && text[i] != '\n') {
                line += text[i];
                continue;
            }
            Push(line);
            line.clear();
            if (i < text.size() && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        }
        Drop();
    }
    void SetBudget(std::int64_t budget) {
        budget_ = std::max<std::int64_t>(0, budget);
        Drop();
    }
    void Clear() {
        lines_.clear();
        first_ = end_ = 0;
        bytes_ = 0;
        firstBlock_ = 0;
    }

    struct Line {
        std::string text;
        std::int64_t begin = 0;
    };
    std::deque<Line> lines_;
    std::int64_t first_ = 0; // the number of lines_.front()
    std::int64_t end_ = 0;

private:
    void Push(const std::string& text) {
        lines_.push_back(Line{text, bytes_});
        bytes_ += static_cast<std::int64_t>(text.size()) + 1;
        ++end_;
    }
    std::int64_t Stored() const { return lines_.empty() ? 0 : bytes_ - lines_.front().begin; }
    void Drop() {
        while (Stored() > budget_ && !lines_.empty()) {
            const std::int64_t next = (firstBlock_ + 1) * kBlock;
            if (lines_.back().begin < next) break;
            while (lines_.front().begin < next) {
                lines_.pop_front();
                ++first_;
            }
            ++firstBlock_;
        }
    }

    std::int64_t bytes_ = 0;
    std::int64_t firstBlock_ = 0;
    std::int64_t budget_ = ReceiveLogStore::kDefaultBudget;
};

void Compare(const ReceiveLogStore& store, const Model& model, std::int64_t budget) {
    Require(store.FirstLine() == model.first_, "the oldest line kept is the model's");
    Require(store.EndLine() == model.end_, "lines are numbered as in the model");
    std::int64_t text = 0;
    std::string joined;
    ReceiveLogStore::Span span{};
    for (std::size_t k = 0; k < model.lines_.size(); ++k) {
        const std::int64_t line = model.first_ + static_cast<std::int64_t>(k);
        const std::string& expected = model.lines_[k].text;
        span = k == 0 ? store.LineSpan(line) : store.NextSpan(span);
        Require(store.Bytes(span.begin, span.end) == expected, "walking the spans gives the lines");
        if (k % 7 == 0 || k + 1 == model.lines_.size())
            Require(store.Line(line) == expected, "a line found by its number is the model's");
        text += static_cast<std::int64_t>(expected.size());
        joined += (k == 0 ? "" : "\n") + expected;
    }
    Require(store.TextSize() == text, "the characters kept are counted");
    Require(store.StoredSize() == text + store.LineCount(), "each line counts its break");
    Require(store.Text() == joined, "the text is the lines joined by LF");
    if (store.LineCount() > 1)
        Require(store.StoredSize() <= budget ||
                    model.lines_.back().begin / kBlock == model.lines_.front().begin / kBlock,
                "more than the budget only while the newest line needs the oldest block");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    // A budget of at most eight blocks, so that the lines kept stay few and lines drop soon.
    std::int64_t budget = static_cast<std::int64_t>(input.TakeUint32() % (8 * kBlock));
    ReceiveLogStore store;
    Model model;
    store.SetBudget(budget);
    model.SetBudget(budget);
    for (int step = 0; step < 64 && !input.Empty(); ++step) {
        switch (input.TakeIndex(5)) {
        case 0:
        case 1: {
            const std::string_view text = input.TakeBytes(input.TakeByte());
            store.Append(text);
            model.Append(text);
            break;
        }
        case 2: {
            // Up to 15 appends of up to 64 lines of one length, at most 2 MB: enough to cross
            // blocks, little enough to run fast.
            const std::size_t appends = input.TakeIndex(16);
            const std::size_t lines = input.TakeIndex(64) + 1u;
            const std::size_t length = input.TakeByte() * (input.TakeBool() ? 8u : 1u);
            std::string slice;
            for (std::size_t i = 0; i < lines; ++i)
                slice += (i ? "\n" : "") + std::string(length, static_cast<char>('a' + i % 26));
            for (std::size_t i = 0; i < appends; ++i) {
                store.Append(slice);
                model.Append(slice);
            }
            break;
        }
        case 3:
            budget = static_cast<std::int64_t>(input.TakeUint32() % (8 * kBlock)) - 1024;
            store.SetBudget(budget);
            model.SetBudget(budget);
            budget = std::max<std::int64_t>(0, budget);
            break;
        default:
            store.Clear();
            model.Clear();
            break;
        }
        Compare(store, model, budget);
    }
    return 0;
}
