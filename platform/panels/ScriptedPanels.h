#pragma once

// A scripted, recording stand-in for the panels, for tests (target pn_panels_scripted).
// Install it with PanelsRegistry::setPanels(); queue the user's answers before the panels run.
//
// Every call on the panels it made is appended, in order, to one log:
//   "title:<t>", "name:<n>", "directory:<d>", "types:<a,b>" (as normalised), "createDirectories:true",
//   "hiddenFiles:false", "accessory" ("accessory:none" for nullptr), "extensionHidden:false",
//   "center", "runModal", "begin", "orderFront" (while up), "end:<response>" when a panel closes,
//   "openPanel:<title>", "alert:<message>|<informative>",
//   "confirm:<message>|<informative>|<confirm>|<cancel>".
// Getters are not logged. Alerts return at once.
//
// Answers: runModal takes the next queued save answer at once. A begun panel closes on the next
// turn of the event loop with the next queued answer, or, if completions are held at that
// turn, stays up until the test calls completePending() (lifting the hold later does not
// close it). No queued answer means Cancel (and a warning).
// An OK answer without a path chooses <directory>/<name field>, with the allowed type applied
// as the real panel would.

#include "Panels.h"

#include <QPointer>
#include <QWidget>

struct ScriptedPanelsState;
class ScriptedPanels;

class ScriptedSavePanel final : public SavePanel
{
public:
    ~ScriptedSavePanel() override;

    void setNameFieldStringValue(const QString &name) override;
    QString nameFieldStringValue() const override { return m_name; }
    void setTitle(const QString &title) override;
    void setDirectory(const QString &path) override;
    void setAllowedFileTypes(const QStringList &types) override;
    QStringList allowedFileTypes() const override { return m_types; }
    void setCanCreateDirectories(bool canCreate) override;
    void setShowsHiddenFiles(bool shows) override;
    void setAccessoryView(QWidget *view) override;
    void setExtensionHidden(bool hidden) override;
    void center() override;
    int runModal() override;
    void beginWithCompletionHandler(std::function<void(int)> handler) override;
    void orderFront() override;
    QString url() const override { return m_url; }
    bool isVisible() const override { return m_visible; }

    // What the code under test set up.
    QString title() const { return m_title; }
    QString directory() const { return m_directory; }
    QWidget *accessoryView() const { return m_accessory; }
    bool canCreateDirectories() const { return m_canCreateDirectories; }
    bool showsHiddenFiles() const { return m_showsHiddenFiles; }
    bool isExtensionHidden() const { return m_extensionHidden; }

private:
    friend class ScriptedPanels;
    explicit ScriptedSavePanel(std::shared_ptr<ScriptedPanelsState> state);
    // Closes the panel with the answer and, for a begun panel, runs its handler now.
    void finish(int response, const QString &path);

    std::shared_ptr<ScriptedPanelsState> m_state;
    QString m_name;
    QString m_title;
    QString m_directory;
    QStringList m_types;
    QPointer<QWidget> m_accessory;
    bool m_canCreateDirectories = true;
    bool m_showsHiddenFiles = false;
    bool m_extensionHidden = false;
    bool m_visible = false;
    QString m_url;
    std::function<void(int)> m_handler;
};

class ScriptedPanels final : public Panels
{
public:
    ScriptedPanels();
    ~ScriptedPanels() override;

    // The user's next answer to a save panel: OK (1) or Cancel (0), and the chosen path.
    void queueSaveAnswer(int response, const QString &path = QString());
    // The user's next choice in an open panel; an empty list is a cancel.
    void queueOpenAnswer(const QStringList &paths);
    // The user's next answer to a confirmation (true: the confirm button). None queued: cancel.
    void queueConfirmationAnswer(bool confirm);

    // While held, begun panels stay up until completePending(); off by default.
    void holdCompletions(bool hold);
    // Closes the oldest begun panel still up with the next queued answer and runs its handler
    // before returning. Answers false when no panel is waiting.
    bool completePending();
    // The same with this response and the path given by setPendingPath (consumed).
    bool completePending(int response);
    void setPendingPath(const QString &path);
    bool hasPending() const;

    // The latest save panel made, while it lives.
    ScriptedSavePanel *lastSavePanel() const;
    int savePanelsMade() const;
    OpenPanelRequest lastOpenRequest() const;

    QStringList log() const;
    // Forgets the log, the queued answers, the waiting panels (their handlers never run) and
    // the count of panels made; completions are no longer held.
    void clear();
    // Also hands every log entry to this function (e.g. a test's shared action log).
    void setRecorder(std::function<void(const QString &)> recorder);

    std::unique_ptr<SavePanel> makeSavePanel() override;
    QStringList runOpenPanel(const OpenPanelRequest &request) override;
    void showWarningAlert(const QString &message, const QString &informative) override;
    bool runConfirmation(const ConfirmationRequest &request) override;

private:
    std::shared_ptr<ScriptedPanelsState> m_state;
};
