#include "PNSheetWindow.h"

#include "Environment.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {
constexpr int sheetWidth = 360;
}

PNSheetWindow::PNSheetWindow(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("PNSheetWindow"));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose, false);

    m_labelLoading = new QLabel(this);
    m_labelLoading->setObjectName(QStringLiteral("labelLoading"));
    m_labelLoading->setTextFormat(Qt::PlainText);
    m_labelLoading->setAlignment(Qt::AlignCenter);
    m_labelLoading->setAutoFillBackground(false);
    m_labelLoading->setAttribute(Qt::WA_TranslucentBackground);

    m_indeterminateBar = new QProgressBar(this);
    m_indeterminateBar->setObjectName(QStringLiteral("indeterminateBar"));
    m_indeterminateBar->setTextVisible(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 24);
    layout->setSpacing(16);
    layout->addWidget(m_labelLoading);
    layout->addWidget(m_indeterminateBar);
    setFixedWidth(sheetWidth);

    // The caption is black, as on the light sheet it sits on, whatever the desktop's colours.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0xec, 0xec, 0xec));
    palette.setColor(QPalette::WindowText, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);
}

void PNSheetWindow::showSheet(QWidget *parentWindow)
{
    if (parentWindow && parentWidget() != parentWindow)
        setParent(parentWindow, windowFlags());
    setWindowModality(Qt::WindowModal);

    QFont font = m_labelLoading->font();
    font.setBold(true);
    font.setPixelSize(25);
    m_labelLoading->setFont(font);
    QPalette palette = m_labelLoading->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Window, Qt::transparent);
    m_labelLoading->setPalette(palette);
    const QString caption = localizedString(uploading.value_or(false) ? QStringLiteral("uploading") : QStringLiteral("downloading"));
    m_labelLoading->setText(caption);
    setWindowTitle(caption);

    // A range of 0-0 is Qt's indeterminate (busy) bar; the style animates it.
    m_indeterminateBar->setRange(0, 0);
    m_indeterminateBar->setValue(0);

    adjustSize();
    if (parentWindow) {
        const QRect frame = parentWindow->frameGeometry();
        const QRect inside = parentWindow->geometry();
        move(frame.x() + (frame.width() - width()) / 2, inside.y());
    }
    show();
    raise();
    activateWindow();
}

void PNSheetWindow::closeSheet(QWidget *parentWindow)
{
    Q_UNUSED(parentWindow);
    m_indeterminateBar->setRange(0, 1);
    hide();
}

void PNSheetWindow::reject()
{
    // Escape and the window manager's close request: the work cannot be cancelled half-way.
}
