#pragma once

#include "Panels.h"

#include <QDBusConnection>
#include <QPointer>

#include <memory>

class PortalFileChooser;
class QComboBox;
class QEventLoop;

// A save panel that is the desktop's own dialog where the file chooser portal runs, and Qt's
// widget dialog (the fallback panel) where it does not or when it fails.
//
// Every setter goes to the fallback too, so it is ready whenever the portal gives up. The
// accessory view cannot live inside the desktop's dialog: a combo box in it (the type chooser)
// is offered as the portal's "choices", labelled by the accessory's first label, preselected
// at the combo's current item. When the dialog closes on another type, the combo is set to it
// and its activated() is emitted, as if the user had picked it in the accessory (the owner
// then sets the panel's allowed types and proposed name). If the user kept the proposed name,
// the file is named by the new proposal instead; a typed name gets the allowed type's rule.
// Should that name be taken, the user is asked whether to replace it; "no" reopens the dialog
// on the new name.
class DesktopSavePanel final : public SavePanel
{
    Q_OBJECT
public:
    DesktopSavePanel(std::unique_ptr<SavePanel> fallback, const QDBusConnection &bus);
    ~DesktopSavePanel() override;

    void setNameFieldStringValue(const QString &name) override;
    QString nameFieldStringValue() const override;
    void setTitle(const QString &title) override;
    void setDirectory(const QString &path) override;
    void setAllowedFileTypes(const QStringList &types) override;
    QStringList allowedFileTypes() const override;
    void setCanCreateDirectories(bool canCreate) override;
    void setShowsHiddenFiles(bool shows) override;
    void setAccessoryView(QWidget *view) override;
    void setExtensionHidden(bool hidden) override;
    void center() override;

    int runModal() override;
    void beginWithCompletionHandler(std::function<void(int)> handler) override;
    QString url() const override;
    bool isVisible() const override;
    // Qt's dialog comes to the front; the desktop's own dialog is the portal's to raise.
    void orderFront() override;

    // Whether the last run used the desktop's dialog (false: the fallback's, or none yet).
    bool usedPortal() const { return m_mode == Mode::Portal; }
    SavePanel *fallback() const { return m_fallback.get(); }

private:
    enum class Mode { None, Portal, Fallback };

    bool startPortal();
    void portalFinished(int status, const QString &path, const QList<QPair<QString, QString>> &choices);
    void complete(int response);
    QComboBox *typeChooser() const;
    bool confirmReplace(const QString &path) const;

    std::unique_ptr<SavePanel> m_fallback;
    QDBusConnection m_bus;
    PortalFileChooser *m_portal = nullptr;
    Mode m_mode = Mode::None;
    bool m_portalUp = false;
    bool m_modal = false;
    QString m_name;
    QString m_proposed; // the name the dialog was opened with
    QString m_title;
    QString m_directory;
    QStringList m_types;
    QPointer<QWidget> m_accessory;
    QString m_url;
    std::function<void(int)> m_handler;
    QEventLoop *m_loop = nullptr;
    int m_loopResult = Cancel;
    bool m_loopFellBack = false;
};
