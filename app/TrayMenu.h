#pragma once

#include <QMenu>
#include <QStringList>

// The tray icon's menu, for hosts that open a menu from the icon (GNOME's AppIndicator
// extension on a left click, the others on a right click): one choice opens the popup, creates
// a file from one of the first templates, opens Preferences or quits.
//
//   Open Papernest
//   ---
//   New DOCX file - Report.docx     (the first templateLimit enabled templates, in table order)
//   ...
//   ---
//   Settings
//   Quit
class TrayMenu final : public QMenu
{
    Q_OBJECT
public:
    static constexpr int templateLimit = 10;

    explicit TrayMenu(QWidget *parent = nullptr);

    // The templates offered, as the popup lists them; only the first templateLimit are shown.
    void setTemplates(const QStringList &names);
    QStringList templates() const { return m_names; }

Q_SIGNALS:
    void openRequested();
    // name: a template's file name, as in the table.
    void templateRequested(const QString &name);
    void settingsRequested();
    void quitRequested();

private:
    QAction *m_templatesEnd = nullptr;
    QList<QAction *> m_templateActions;
    QStringList m_names;
};
