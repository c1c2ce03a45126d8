#pragma once
// The receive log's lines, kept compactly: their code-page bytes, each line followed by "\n", in
// blocks of fixed size, within a budget that counts every line with its break (so a flood of
// empty lines is bounded like any other). Lines and bytes are numbered from the first ever
// appended since construction or the last Clear, so that a line keeps its number while older
// ones are dropped. When the lines kept take more than the budget, the oldest block is freed
// and every line that begins in it is dropped whole; the block where the newest line begins is
// never freed, so the newest line stays whatever its length. Appending costs a copy of the
// bytes; finding a line searches at most kIndexStep of them.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace kavrel {

class ReceiveLogStore {
public:
    static constexpr std::int64_t kDefaultBudget = std::int64_t{64} << 20;
    static constexpr std::int64_t kBlockSize = 64 * 1024;
    static constexpr std::int64_t kIndexStep = 32; // lines between two entries of the index

    // Where a line's bytes begin and where its "\n" stands.
    struct Span {
        std::int64_t begin = 0;
        std::int64_t end = 0;
        std::int64_t Length() const { return end - begin; }
    };

    ReceiveLogStore();

    // Appends text as new last lines: it is split where it holds CR LF, CR or LF, so a text
    // that ends in a line break is followed by an empty line, and an empty text adds one empty
    // line. Then drops the oldest lines as the budget requires.
    void Append(std::string_view text);
    // Drops every line; numbering starts again at 0 and the memory of a long log goes back.
    void Clear();
    // The most bytes the lines kept may take, a line break counted as one (0 or more; a
    // negative budget counts as 0). Drops the oldest lines as the new budget requires.
    void SetBudget(std::int64_t bytes);

    std::int64_t FirstLine() const { return firstLine_; } // the oldest line kept
    std::int64_t EndLine() const { return endLine_; }     // one past the newest line kept
    std::int64_t LineCount() const { return endLine_ - firstLine_; }
    // The bytes the lines kept take, a line break counted as one; never more than the budget
    // unless one line alone takes more.
    std::int64_t StoredSize() const { return bytesEnd_ - firstByte_; }
    std::int64_t TextSize() const { return StoredSize() - LineCount(); } // line breaks not counted

    // The span of a line kept (FirstLine() <= line < EndLine()).
    Span LineSpan(std::int64_t line) const;
    // The span of the line after the one of span, which must not be the newest.
    Span NextSpan(Span span) const { return Span{span.end + 1, FindBreak(span.end + 1)}; }
    // The bytes from begin to end, both within the lines kept.
    std::string Bytes(std::int64_t begin, std::int64_t end) const;
    std::string Line(std::int64_t line) const {
        const Span span = LineSpan(line);
        return Bytes(span.begin, span.end);
    }
    // Every line kept, joined by LF; empty when none is kept.
    std::string Text() const;

private:
    std::int64_t FindBreak(std::int64_t from) const; // the first "\n" at or after from
    std::int64_t CountBreaks(std::int64_t begin, std::int64_t end) const;
    void AppendWhole(std::string_view text); // text holds no CR
    void AppendSplit(std::string_view text);
    void Store(std::string_view bytes);
    void EndNewestLine();
    void DropOldLines();

    std::deque<std::unique_ptr<char[]>> blocks_; // all full but the last
    std::int64_t firstBlock_ = 0;    // the number of blocks_.front(), from the first ever
    std::int64_t bytesEnd_ = 0;      // where the next byte goes
    std::int64_t firstByte_ = 0;     // where the oldest line kept begins
    std::int64_t firstLine_ = 0;     // the oldest line kept
    std::int64_t endLine_ = 0;       // the number the next appended line will have
    std::int64_t lastBegin_ = 0;     // where the newest line begins
    std::deque<std::int64_t> index_; // where line k * kIndexStep begins, from indexBase_ on
    std::int64_t indexBase_ = 0;     // the k of index_.front()
    std::int64_t budget_ = kDefaultBudget;
};

} // namespace kavrel
