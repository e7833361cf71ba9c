/*
 * Builds a fixed-size row with a label beside a combo box, choosing language and text colour once,
 * at construction.
 */
#include "TypeChooserView.h"

#include "Geometry.h"

#include "Environment.h"

#include <QComboBox>
#include <QLabel>

// The returned view has no parent, so the caller must take ownership; label and combo are its
// children and go with it. `chooser` may be null.
QWidget *makeTypeChooserView(const QStringList &titles, int position, QComboBox **chooser)
{
    constexpr int height = 50;
    auto *view = new QWidget;
    view->setFixedSize(450, height);
    auto *label = new QLabel(isSpanishUser() ? QStringLiteral("Selecciona un tipo:") : QStringLiteral("Select a file type:"),
                             view);
    label->setObjectName(QStringLiteral("typeLabel"));
    // The Qt top is 50 - 16 - 19 = 15.
    label->setGeometry(Geometry::fromBottomLeft(8, 16, 150, 19, height));
    QFont font = label->font();
    font.setPixelSize(13);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, isDarkMode() ? Qt::white : Qt::black);
    label->setPalette(palette);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    auto *combo = new QComboBox(view);
    combo->setObjectName(QStringLiteral("popupButton"));
    combo->setGeometry(Geometry::fromBottomLeft(172, 12, 250, 25, height));
    combo->addItems(titles);
    // Must follow addItems(): an empty combo has no item to select.
    combo->setCurrentIndex(position);
    if (chooser)
        *chooser = combo;
    return view;
}
