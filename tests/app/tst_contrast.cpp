// Every text of the popup and of the General pane is readable in both palettes: each is
// rendered (offscreen), and the ink found in each text's box is measured against that box's
// background with the WCAG 2 contrast ratio.
#include "AppDelegate.h"
#include "Popover.h"
#include "TemplateListView.h"

#include "GeneralPreferencesViewController.h"
#include "PreferencesWindowController.h"

#include "Preferences.h"

#include "Panels.h"
#include "ScriptedPanels.h"
#include "locale/Languages.h"

#include "AppPalette.h"
#include "Doubles.h"
#include "TestEnvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QHash>
#include <QLabel>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QtTest>

namespace {

// `what` serves the failure message alone. `rect` is used directly as pixel positions in the
// grabbed image, so it has to be in the coordinates of the widget that is grabbed, not of the
// label or button.
struct TextBox {
    QString what;
    QRect rect; // in the window's coordinates
};

// Lays the text out with the same flags as the widget and clips the result to `area`, so no pixel
// outside the widget is measured. Text that falls wholly outside gives an empty rectangle, which
// verifyReadable() reports as a failure.
QRect textBoxIn(const QFontMetrics &metrics, const QRect &area, int flags, const QString &text)
{
    return metrics.boundingRect(area, flags, text).intersected(area);
}

// Where each visible text of `window` is drawn: labels, buttons of every kind, the list's rows.
QList<TextBox> textBoxes(QWidget *window)
{
    QList<TextBox> boxes;
    for (QLabel *label : window->findChildren<QLabel *>()) {
        // isVisibleTo() looks at the label's visibility relative to `window`, so labels on a
        // hidden pane are left out: nothing of them is in the picture.
        if (!label->isVisibleTo(window) || label->text().isEmpty())
            continue;
        // Without the wrap flag a wrapped label would be measured as one long line, and its lower
        // lines would be missed.
        const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
        const QRect box = textBoxIn(label->fontMetrics(), label->contentsRect(), flags, label->text());
        boxes.append({label->objectName() + QStringLiteral(" \"") + label->text().left(24) + QLatin1Char('"'),
                      box.translated(label->mapTo(window, QPoint(0, 0)))});
    }
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (!button->isVisibleTo(window) || button->text().isEmpty())
            continue;
        QRect area = button->rect();
        int flags = Qt::AlignCenter;
        // The text of a check box or radio button stands beside the indicator, not in the middle
        // of the button. The style is asked for that part, so the indicator's own colours are not
        // taken for ink.
        if (qobject_cast<QCheckBox *>(button) || qobject_cast<QRadioButton *>(button)) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            const bool radio = qobject_cast<QRadioButton *>(button);
            area = button->style()->subElementRect(radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents,
                                                   &option, button);
            flags = Qt::AlignLeft | Qt::AlignVCenter;
        }
        const QRect box = textBoxIn(button->fontMetrics(), area, flags, button->text());
        boxes.append({button->objectName() + QStringLiteral(" \"") + button->text() + QLatin1Char('"'),
                      box.translated(button->mapTo(window, QPoint(0, 0)))});
    }
    for (PNScrollView *list : window->findChildren<PNScrollView *>()) {
        // The rows are measured with a 12 pixel font, whatever size the list widget itself has.
        QFont font = list->font();
        font.setPixelSize(12);
        const QFontMetrics metrics(font);
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            const QRect rowRect = list->visualRect(index);
            // visualRect() is relative to the viewport, so a negative top is a row scrolled off
            // above. Rows cut at either edge are skipped, as their text may not be in the picture.
            if (rowRect.top() < 0 || rowRect.bottom() > list->viewport()->height())
                continue;
            const QRect label =
                TemplateRowDelegate::labelFrame().translated(rowRect.topLeft()).intersected(list->viewport()->rect());
            const QRect box = textBoxIn(metrics, label, Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
            // Mapped from the viewport and not from the list, because the row rectangles are
            // relative to the viewport.
            boxes.append({QStringLiteral("row %1").arg(row), box.translated(list->viewport()->mapTo(window, QPoint(0, 0)))});
        }
    }
    return boxes;
}

// The box's background is its most frequent colour; its ink the colour farthest from it.
double contrastIn(const QImage &image, const QRect &box, QColor *background, QColor *ink)
{
    QHash<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        // Forcing the alpha byte gives pixels of the same colour one key, whatever their unused
        // top byte holds.
        for (int x = box.left(); x <= box.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    }
    // `most` starts below any count, so the first colour is always taken. A box without pixels
    // would leave the background black; the caller rejects empty boxes first.
    QRgb mode = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            mode = it.key();
        }
    }
    *background = QColor(mode);
    // 1.0 is the ratio of a colour to itself. A box of a single colour returns it with ink equal
    // to background, and so fails the check.
    double best = 1.0;
    *ink = *background;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // Smoothed glyph edges are blends that lie nearer the background, so the farthest colour
        // is the full stroke. For black on white, a #808080 edge gives about 3.9 and the black
        // core 21; the core counts.
        const double ratio = AppPalette::contrastRatio(*background, QColor(it.key()));
        if (ratio > best) {
            best = ratio;
            *ink = QColor(it.key());
        }
    }
    return best;
}

// A failing QVERIFY2 returns from this function only, so the caller still goes on to its next
// window.
void verifyReadable(QWidget *window, const char *name)
{
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QList<TextBox> boxes = textBoxes(window);
    // Guards against a loop over nothing: a window that shows hardly any text would otherwise
    // pass.
    QVERIFY2(boxes.size() >= 5, qPrintable(QStringLiteral("%1: %2 texts").arg(QLatin1String(name)).arg(boxes.size())));
    for (const TextBox &box : boxes) {
        QVERIFY2(!box.rect.isEmpty(), qPrintable(box.what));
        QColor background;
        QColor ink;
        const double ratio = contrastIn(image, box.rect, &background, &ink);
        // 4.5 is the WCAG 2 AA minimum for text of normal size.
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1: %2 %3 on %4, contrast %5")
                                              .arg(QLatin1String(name), box.what, ink.name(), background.name())
                                              .arg(ratio, 0, 'f', 2)));
    }
}

} // namespace

class TestContrast : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void textsAreReadable_data();
    void textsAreReadable();
};

void TestContrast::initTestCase()
{
    // When this fails, QtTest runs none of the tests, so the user state of a real account is not
    // reset.
    QVERIFY(TestEnvironment::isSealed());
    TestDoubles::install(true);
    PanelsRegistry::setPanels(std::make_unique<ScriptedPanels>());
    Translations::install({QStringLiteral("en-US")});
}

void TestContrast::textsAreReadable_data()
{
    // Two equal values mean no switch. The four rows cover both starting palettes and both
    // directions of change.
    QTest::addColumn<bool>("darkAtStart");
    QTest::addColumn<bool>("darkAfterSwitch");
    QTest::newRow("light") << false << false;
    QTest::newRow("dark from the start") << true << true;
    QTest::newRow("switched to dark") << false << true;
    QTest::newRow("switched back to light") << true << false;
}

void TestContrast::textsAreReadable()
{
    QFETCH(bool, darkAtStart);
    QFETCH(bool, darkAfterSwitch);
    TestEnvironment::resetUserState();
    // Set before the delegate exists, so the windows are built in this palette.
    TestDoubles::appearance().dark = darkAtStart;
    Preferences::runFirstStart();
    Preferences::setPopUpBehaviour(2);
    AppDelegate delegate;
    delegate.awakeFromNib();
    delegate.showPreferences();
    delegate.togglePopover(QPoint(100, 10));
    // Here the windows are already open, so they have to follow the change while running.
    if (darkAfterSwitch != darkAtStart)
        TestDoubles::appearance().setDark(darkAfterSwitch);
    QTRY_COMPARE(delegate.controller()->hasDarkAppearance(), darkAfterSwitch);
    // Lets pending repaints happen before the windows are grabbed.
    QCoreApplication::processEvents();

    // The windows themselves are dark or light, not only their texts.
    const double windowLuminance = AppPalette::contrastRatio(delegate.controller()->grab().toImage().pixelColor(2, 2), Qt::black);
    // Contrast against black runs from 1 for black to 21 for white. A #202020 window gives about
    // 1.3 and passes as dark; a white one gives 21 and passes as light.
    QVERIFY2(darkAfterSwitch ? windowLuminance < 3 : windowLuminance > 10, qPrintable(QString::number(windowLuminance)));
    verifyReadable(delegate.controller(), "popup");
    delegate.preferencesWindowController()->selectPaneWithIdentifier(localizedString(QStringLiteral("general")));
    verifyReadable(delegate.preferencesWindow(), "General pane");
    // The appearance double and the application palette outlive this row, so both go back to light
    // for the next one.
    TestDoubles::appearance().dark = false;
    AppPalette::apply(false);
}

QTEST_MAIN(TestContrast)
#include "tst_contrast.moc"
