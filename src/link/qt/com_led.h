#pragma once
// A line lamp: a round light in one colour that shows one signal of the serial line, lit or
// dark, repainted at once when its state changes.

#include <QColor>
#include <QWidget>

namespace kavrel {

class ComLed : public QWidget {
    Q_OBJECT
public:
    enum class Colour { Purple, Yellow, Red };

    explicit ComLed(QWidget* parent = nullptr);

    void SetColour(Colour colour);
    void SetLit(bool lit);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend struct LineLampsProbe; // tests read whether a lamp is lit

    Colour colour_ = Colour::Red;
    bool lit_ = false;
};

} // namespace kavrel
