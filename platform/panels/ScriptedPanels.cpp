/*
 * Answers panel requests from queues filled in advance, without showing a window, and writes what
 * was asked to a text log. The factory and the save panels it makes share one state object holding
 * the queues, the log and the panels awaiting completion, so a panel can outlive its factory.
 * runModal finishes on the spot, while a begun panel finishes from the event loop or, when
 * completions are held, through completePending. Answers have to be queued before they are needed:
 * an empty queue counts as a cancel or a refusal.
 */
#include "ScriptedPanels.h"

#include <QDir>
#include <QTimer>
#include <QtDebug>

// Shared through shared_ptr by ScriptedPanels and its save panels. Panels appear here only as
// guarded pointers, so the state never keeps one alive.
struct ScriptedPanelsState {
    struct SaveAnswer {
        // The default makes an empty answer a cancel, which takeSaveAnswer relies on.
        int response = SavePanel::Cancel;
        // May stay empty for an accepted panel; finish() then builds the path from the panel's
        // directory and name.
        QString path;
    };

    QStringList log;
    QList<SaveAnswer> saveAnswers;
    QList<QStringList> openAnswers;
    QList<bool> confirmationAnswers;
    // Begun panels in order, oldest first. Entries turn null when their panel is destroyed.
    QList<QPointer<ScriptedSavePanel>> pending;
    QPointer<ScriptedSavePanel> last;
    OpenPanelRequest lastOpen;
    // Used and cleared by the next completePending(int) that finds a panel.
    QString pendingPath;
    int made = 0;
    // While true, begun panels wait for completePending; runModal ignores it.
    bool hold = false;
    quint64 generation = 0; // bumped by clear(): completions scheduled before it are dropped
    std::function<void(const QString &)> recorder;

    void record(const QString &entry)
    {
        // Appended before the recorder is called, so a recorder that reads the log finds the entry
        // there.
        log.append(entry);
        if (recorder)
            recorder(entry);
    }

    SaveAnswer takeSaveAnswer()
    {
        if (saveAnswers.isEmpty()) {
            qWarning("ScriptedPanels: no save answer queued; the panel is cancelled");
            return {};
        }
        return saveAnswers.takeFirst();
    }

    ScriptedSavePanel *takePending()
    {
        // Null entries of destroyed panels are discarded on the way to the oldest live one.
        while (!pending.isEmpty()) {
            if (ScriptedSavePanel *panel = pending.takeFirst())
                return panel;
        }
        return nullptr;
    }
};

namespace {
QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

ScriptedSavePanel::ScriptedSavePanel(std::shared_ptr<ScriptedPanelsState> state)
    : m_state(std::move(state))
{
}

ScriptedSavePanel::~ScriptedSavePanel() = default;

void ScriptedSavePanel::setNameFieldStringValue(const QString &name)
{
    m_name = name;
    m_state->record(QStringLiteral("name:") + name);
}

void ScriptedSavePanel::setTitle(const QString &title)
{
    m_title = title;
    m_state->record(QStringLiteral("title:") + title);
}

void ScriptedSavePanel::setDirectory(const QString &path)
{
    m_directory = path;
    m_state->record(QStringLiteral("directory:") + path);
}

void ScriptedSavePanel::setAllowedFileTypes(const QStringList &types)
{
    // The log shows the normalised types, not the list as passed in.
    m_types = normalizedFileTypes(types);
    m_state->record(QStringLiteral("types:") + m_types.join(QLatin1Char(',')));
}

void ScriptedSavePanel::setCanCreateDirectories(bool canCreate)
{
    m_canCreateDirectories = canCreate;
    m_state->record(QStringLiteral("createDirectories:") + flag(canCreate));
}

void ScriptedSavePanel::setShowsHiddenFiles(bool shows)
{
    m_showsHiddenFiles = shows;
    m_state->record(QStringLiteral("hiddenFiles:") + flag(shows));
}

void ScriptedSavePanel::setAccessoryView(QWidget *view)
{
    // Only the pointer is kept; the view is neither shown nor given a new parent.
    m_accessory = view;
    m_state->record(view ? QStringLiteral("accessory") : QStringLiteral("accessory:none"));
}

void ScriptedSavePanel::setExtensionHidden(bool hidden)
{
    m_extensionHidden = hidden;
    m_state->record(QStringLiteral("extensionHidden:") + flag(hidden));
}

void ScriptedSavePanel::center()
{
    m_state->record(QStringLiteral("center"));
}

void ScriptedSavePanel::orderFront()
{
    // A call on a panel that is not running leaves no trace in the log.
    if (m_visible)
        m_state->record(QStringLiteral("orderFront"));
}

// Takes its answer and finishes before returning, without an event loop. A panel already running
// returns Cancel, logs nothing and uses up no answer.
int ScriptedSavePanel::runModal()
{
    if (m_visible)
        return Cancel;
    m_state->record(QStringLiteral("runModal"));
    m_visible = true;
    // Cleared so that finish() calls no handler for a modal run.
    m_handler = nullptr;
    const ScriptedPanelsState::SaveAnswer answer = m_state->takeSaveAnswer();
    finish(answer.response, answer.path);
    return answer.response;
}

void ScriptedSavePanel::beginWithCompletionHandler(std::function<void(int)> handler)
{
    if (m_visible)
        return;
    m_state->record(QStringLiteral("begin"));
    m_visible = true;
    m_url.clear();
    m_handler = std::move(handler);
    m_state->pending.append(this);
    const quint64 generation = m_state->generation;
    // The delay lets the caller continue before the handler runs, as with a real dialog. With the
    // panel as context, the timer dies with it.
    QTimer::singleShot(0, this, [this, generation] {
        // Checked when the timer fires, so holding after begin still takes effect. A panel held at
        // that moment gets no second timer and needs completePending, even once the hold is
        // lifted. A panel no longer in the list was already completed.
        if (m_state->generation != generation || m_state->hold || !m_state->pending.contains(this))
            return;
        m_state->pending.removeAll(this);
        const ScriptedPanelsState::SaveAnswer answer = m_state->takeSaveAnswer();
        finish(answer.response, answer.path);
    });
}

// The common end of all runs: the panel stops being visible and its path is settled before the
// handler is called, so the handler can read the path or start the panel again.
void ScriptedSavePanel::finish(int response, const QString &path)
{
    m_visible = false;
    if (response == OK) {
        // A scripted path is used unchanged. A built one is made absolute, from the current
        // directory if the panel's directory is empty or relative.
        m_url = path.isEmpty()
            ? QDir::cleanPath(QDir(m_directory).absoluteFilePath(fileNameWithAllowedType(m_name, m_types)))
            : path;
    } else {
        m_url.clear();
    }
    m_state->record(QStringLiteral("end:") + QString::number(response));
    // The handler may destroy this panel: nothing of it is touched afterwards.
    if (std::function<void(int)> handler = std::exchange(m_handler, nullptr))
        handler(response);
}

ScriptedPanels::ScriptedPanels()
    : m_state(std::make_shared<ScriptedPanelsState>())
{
}

ScriptedPanels::~ScriptedPanels() = default;

void ScriptedPanels::queueSaveAnswer(int response, const QString &path)
{
    m_state->saveAnswers.append({response, path});
}

void ScriptedPanels::queueOpenAnswer(const QStringList &paths)
{
    m_state->openAnswers.append(paths);
}

void ScriptedPanels::holdCompletions(bool hold)
{
    m_state->hold = hold;
}

// Completes the oldest waiting panel with the next queued answer and calls its handler before
// returning. With no panel waiting it returns false and leaves the queue alone.
bool ScriptedPanels::completePending()
{
    ScriptedSavePanel *panel = m_state->takePending();
    if (!panel)
        return false;
    const ScriptedPanelsState::SaveAnswer answer = m_state->takeSaveAnswer();
    panel->finish(answer.response, answer.path);
    return true;
}

bool ScriptedPanels::completePending(int response)
{
    ScriptedSavePanel *panel = m_state->takePending();
    if (!panel)
        return false;
    // Takes the response from the argument, not the queue. The pending path is used up even on a
    // cancel, so it must be set again for each completion.
    panel->finish(response, std::exchange(m_state->pendingPath, QString()));
    return true;
}

void ScriptedPanels::setPendingPath(const QString &path)
{
    m_state->pendingPath = path;
}

bool ScriptedPanels::hasPending() const
{
    for (const QPointer<ScriptedSavePanel> &panel : std::as_const(m_state->pending)) {
        if (panel)
            return true;
    }
    return false;
}

ScriptedSavePanel *ScriptedPanels::lastSavePanel() const
{
    // Null once that panel is destroyed or after clear().
    return m_state->last;
}

int ScriptedPanels::savePanelsMade() const
{
    return m_state->made;
}

OpenPanelRequest ScriptedPanels::lastOpenRequest() const
{
    return m_state->lastOpen;
}

QStringList ScriptedPanels::log() const
{
    return m_state->log;
}

// Resets everything but the recorder. Waiting panels are forgotten, not finished: their handlers
// are not called and they still count as visible.
void ScriptedPanels::clear()
{
    ScriptedPanelsState &state = *m_state;
    state.log.clear();
    state.saveAnswers.clear();
    state.openAnswers.clear();
    state.confirmationAnswers.clear();
    state.pending.clear();
    state.last = nullptr;
    state.lastOpen = OpenPanelRequest();
    state.pendingPath.clear();
    state.made = 0;
    state.hold = false;
    // Stops timers already scheduled, even for a panel that was completed and then begun again
    // after the clear.
    ++state.generation;
}

void ScriptedPanels::setRecorder(std::function<void(const QString &)> recorder)
{
    m_state->recorder = std::move(recorder);
}

std::unique_ptr<SavePanel> ScriptedPanels::makeSavePanel()
{
    std::unique_ptr<ScriptedSavePanel> panel(new ScriptedSavePanel(m_state));
    // The caller owns the panel; this is only a guarded reference for lastSavePanel().
    m_state->last = panel.get();
    ++m_state->made;
    return panel;
}

QStringList ScriptedPanels::runOpenPanel(const OpenPanelRequest &request)
{
    // Stored before the answer is looked up, so the request can be inspected even when the panel
    // ends up cancelled.
    m_state->lastOpen = request;
    m_state->record(QStringLiteral("openPanel:") + request.title);
    if (m_state->openAnswers.isEmpty()) {
        qWarning("ScriptedPanels: no open answer queued; the panel is cancelled");
        return {};
    }
    return m_state->openAnswers.takeFirst();
}

void ScriptedPanels::showWarningAlert(const QString &message, const QString &informative)
{
    m_state->record(QStringLiteral("alert:") + message + QLatin1Char('|') + informative);
}

void ScriptedPanels::queueConfirmationAnswer(bool confirm)
{
    m_state->confirmationAnswers.append(confirm);
}

bool ScriptedPanels::runConfirmation(const ConfirmationRequest &request)
{
    m_state->record(QStringLiteral("confirm:") + request.message + QLatin1Char('|') + request.informative
                    + QLatin1Char('|') + request.confirm + QLatin1Char('|') + request.cancel);
    // With nothing queued the answer is false, without the warning the panels give. The emptiness
    // check must come first, as takeFirst() needs an entry.
    return !m_state->confirmationAnswers.isEmpty() && m_state->confirmationAnswers.takeFirst();
}
