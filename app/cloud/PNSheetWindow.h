#pragma once

#include <QDialog>

#include <optional>

class QLabel;
class QProgressBar;

// The progress sheet over the Preferences window while a backup or a restore runs: a caption
// ("uploading" or "downloading", bold, 25 px) above an indeterminate progress bar.
//
// It is window-modal on the Preferences window (GNOME's window manager attaches such dialogs to
// their parent like a sheet), has no close button and ignores Escape: only closeSheet() ends it,
// so one operation runs at a time.
class PNSheetWindow : public QDialog
{
    Q_OBJECT
public:
    explicit PNSheetWindow(QWidget *parent = nullptr);

    // True for a backup, false for a restore; set it before showSheet().
    std::optional<bool> uploading;

    // Shows the sheet over `parentWindow` (centred at its top): the caption for `uploading`,
    // the bar running, the sheet in front with the focus.
    void showSheet(QWidget *parentWindow);
    // Hides the sheet; `parentWindow` accepts input again.
    void closeSheet(QWidget *parentWindow);

    QLabel *labelLoading() const { return m_labelLoading; }
    QProgressBar *indeterminateBar() const { return m_indeterminateBar; }

public Q_SLOTS:
    void reject() override;

private:
    QLabel *m_labelLoading = nullptr;
    QProgressBar *m_indeterminateBar = nullptr;
};
