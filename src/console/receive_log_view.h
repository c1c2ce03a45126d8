#pragma once
// The receive log: a read-only pane of lines that only grows at its end (or is emptied at
// once), built for floods of short lines and for the odd line of any length.
//
// The lines are kept as their code-page 1251 bytes, one byte per character and one line break
// per line, in blocks of fixed size; only the lines on screen are turned into text and laid
// out when the pane is painted. Appending thousands of lines therefore costs a copy of their
// bytes and one repaint. The log keeps the newest lines within a fixed budget of text
// (kTextBudget by default), each line counted with its line break, so that empty lines cost
// their share too: a block that is no longer needed for it is freed, and the lines that begin
// in it are dropped whole, so memory stays bounded whatever the lines are and however long the
// console runs. Only the newest line is kept whatever its length.
//
// A line of up to kLongLine characters wraps at word boundaries at the pane's width. A longer
// one is cut into rows of a fixed number of characters, as many as the widest character
// allows in the pane's width, so that its number of rows is known without laying it out and
// only its rows on screen are laid out: such a line costs time in proportion to its length
// to append or copy, and no more than a pane of short lines to show, scroll or click.
//
// The vertical scroll bar counts lines: its value is the line at the top of the pane. The wheel
// and the arrow and page keys move by rows, so a line wrapped to more rows than the pane has
// can be read to its end. Scrolled to its end, the pane shows the newest row at its bottom and
// follows new lines; scrolled back, it stays where the operator left it.
// The operator can select with the mouse (Shift extends, a double click takes one line), select
// all and copy, by keys or the context menu, whose "Save As…" asks the window to save the log.

#include <QAbstractScrollArea>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QTextLayout;
class QTimer;

namespace kavrel {

class ReceiveLogView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr qsizetype kTextBudget = qsizetype{64} << 20; // characters kept, by default
    static constexpr qsizetype kLongLine = 4096; // longer lines are cut into rows of fixed length

    explicit ReceiveLogView(QWidget* parent = nullptr);
    ~ReceiveLogView() override;

    // Appends text as new last lines: it is split where it holds CR LF, CR or LF, so a text that
    // ends in a line break is followed by an empty line; an empty text adds one empty line.
    // Then the oldest lines are dropped while more than the text budget is kept. The first
    // form takes code-page 1251 bytes; the second converts, a character without a code-page
    // byte becoming "?".
    void appendLines(std::string_view cp1251);
    void appendLines(QStringView text);
    void clear();
    // The most characters of text the log keeps, a line break counted as one (lines dropped
    // whole; the newest line stays).
    void setTextBudget(qsizetype characters);

    // Lines are counted from the oldest one kept.
    qsizetype lineCount() const { return nextLine_ - firstLine_; }
    QString line(qsizetype index) const; // index from 0 to lineCount() - 1
    qsizetype lineLength(qsizetype index) const;
    QStringList lines() const;
    // Every line kept as its code-page 1251 bytes, the lines joined by LF: the pane's text.
    std::string text() const;
    qsizetype textSize() const { return (bytesEnd_ - firstByte_) - lineCount(); } // characters kept
    qsizetype topLine() const { return top_.line - firstLine_; } // the line at the top of the pane
    int topRow() const { return top_.row; } // its rows scrolled out above the pane

    QString selectedText() const; // the selected part, lines joined by LF
    void selectAll();
    void copy() const; // the selection to the clipboard; nothing when none
    // Whether the window records the line: "Stop recording" is enabled only then.
    void setRecording(bool recording) { recording_ = recording; }
    bool recording() const { return recording_; }

Q_SIGNALS:
    void saveAsRequested(); // "Save As…" chosen in the context menu; the window writes the file
    // "Record…" and "Stop recording" chosen in the context menu; the window records the line.
    void recordRequested();
    void stopRecordingRequested();

protected:
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Positions and rows count lines from the first ever appended (since the last clear), so
    // that they stay on their text when old lines are dropped.
    struct Position {
        qsizetype line = 0;
        qsizetype column = 0;
        auto operator<=>(const Position&) const = default;
    };
    struct Row { // a row of a wrapped line
        qsizetype line = 0;
        int row = 0;
        auto operator<=>(const Row&) const = default;
    };

    // The stored bytes: line after line, each followed by "\n", counted from the first byte
    // ever stored (since the last clear); lines are numbered the same way.
    struct Span {
        std::int64_t begin = 0;
        std::int64_t end = 0; // where its "\n" stands
    };
    Span LineSpan(qsizetype line) const;
    std::int64_t FindBreak(std::int64_t from) const; // the first "\n" at or after from
    qsizetype Length(qsizetype line) const {
        const Span span = LineSpan(line);
        return span.end - span.begin;
    }
    std::string Bytes(std::int64_t begin, std::int64_t end) const;
    qsizetype CountBreaks(std::int64_t begin, std::int64_t end) const;
    void Store(std::string_view bytes);
    void EndLine();
    void DropOldLines();

    bool IsLong(const Span& span) const { return span.end - span.begin > kLongLine; }
    qreal WidestChar() const;
    int CharsPerRow() const;
    qreal RowHeight() const;
    void LayOut(const QString& text, QTextLayout& layout, bool wrap) const;
    int RowCount(qsizetype line) const;
    qreal TextWidth() const;
    qreal TextHeight() const;
    template <class Visit> void ForEachPieceOnScreen(Visit visit) const;
    void UpdateScrollRange();
    void ScrollTo(Row row);
    void ScrollRows(int rows);
    Position PositionAt(QPoint point) const;
    void DragTo(QPoint point);
    void AutoScroll();
    bool HasSelection() const { return anchor_ != cursor_; }

    static constexpr std::int64_t kBlockSize = 64 * 1024;
    static constexpr qsizetype kIndexStep = 32; // lines between two entries of the index

    std::deque<std::unique_ptr<char[]>> blocks_; // all full but the last
    std::int64_t firstBlock_ = 0;    // the number of blocks_.front(), from the first ever
    std::int64_t bytesEnd_ = 0;      // where the next byte goes
    std::int64_t firstByte_ = 0;     // where the oldest line kept begins
    qsizetype firstLine_ = 0;        // the oldest line kept
    qsizetype nextLine_ = 0;         // the line that the next appended line will be
    std::int64_t lastBegin_ = 0;     // where the newest line begins
    std::deque<std::int64_t> index_; // where line k * kIndexStep begins, from indexBase_ on
    qsizetype indexBase_ = 0;        // the k of index_.front()
    qsizetype textBudget_ = kTextBudget;
    mutable qreal widestChar_ = 0; // of the font, over every code-page character; 0: unknown

    Position anchor_;              // where the selection began
    Position cursor_;              // where it ends; no selection when both are equal
    bool selecting_ = false;       // the left button is down and drags the selection
    QPoint dragPoint_;             // the last place of the mouse while selecting
    QTimer* autoScroll_ = nullptr; // scrolls while a drag stays above or below the pane
    Row top_;                      // the row at the top of the pane
    Row end_;                      // the top row when scrolled to the end
    bool movingBar_ = false;       // the bar follows top_, not the other way round
    bool recording_ = false;       // the window records the line
    int wheelDelta_ = 0;           // wheel turns not yet worth a whole row
};

} // namespace kavrel
