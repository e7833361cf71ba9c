#pragma once

// Save and open panels and the warning alert. The application talks to these interfaces only,
// so tests can drive it with ScriptedPanels; PanelsRegistry picks the implementation. Main
// thread only, with a QApplication running.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

// A panel in which the user names a file to save. Set it up, then run it modally
// (runModal) or start it without blocking (beginWithCompletionHandler). Every setter also
// works while the panel is up; the panel may be run again after it has closed.
//
// Allowed file types are extensions without the dot ("docx"). An empty list lets any name be
// typed; with one or more, the file list shows only those types and a name that ends in none
// of them gets the first one appended when the user confirms ("Budget" -> "Budget.docx",
// "notes.txt" -> "notes.txt.docx"). Saving over an existing file asks the user first.
//
// Destroying a panel that is up closes it without calling its completion handler.
class SavePanel : public QObject
{
    Q_OBJECT
public:
    // Responses of runModal and of the completion handler.
    enum : int { Cancel = 0, OK = 1 };

    using QObject::QObject;
    ~SavePanel() override = default;

    // The name in the name field. With the extension hidden, the name answered still carries
    // the allowed extension that confirming would add.
    virtual void setNameFieldStringValue(const QString &name) = 0;
    virtual QString nameFieldStringValue() const = 0;
    virtual void setTitle(const QString &title) = 0;
    // The folder the panel shows.
    virtual void setDirectory(const QString &path) = 0;
    // Leading "." or "*." and empty entries are dropped: {""} means any type.
    virtual void setAllowedFileTypes(const QStringList &types) = 0;
    virtual QStringList allowedFileTypes() const = 0;
    virtual void setCanCreateDirectories(bool canCreate) = 0;
    virtual void setShowsHiddenFiles(bool shows) = 0;
    // A widget shown inside the panel below the file list (nullptr removes the current one).
    // The panel never deletes it: while installed it is a child of the panel's window; when
    // replaced, or when the panel is destroyed, it gets back the parent it had before (none
    // if it had none), so whoever owned it still does. It may be deleted at any time.
    virtual void setAccessoryView(QWidget *view) = 0;
    // Hides an allowed extension in the name field; it is still part of the saved name.
    virtual void setExtensionHidden(bool hidden) = 0;
    // Puts the panel in the middle of the screen (now if it is up, else when it next shows).
    virtual void center() = 0;

    // Shows the panel application-modal and blocks, in a nested event loop, until the user
    // closes it. Answers OK or Cancel; Cancel at once if the panel is already up.
    virtual int runModal() = 0;
    // Shows the panel without blocking other windows and returns at once. The handler gets
    // OK or Cancel on the main thread, from the event loop, after the panel has closed. Does
    // nothing if the panel is already up.
    virtual void beginWithCompletionHandler(std::function<void(int)> handler) = 0;
    // Brings a panel that is up to the front and gives it the keyboard focus (hidden behind
    // other windows or minimised); nothing when it is not up.
    virtual void orderFront() = 0;
    // The absolute path of the chosen file after the panel closed with OK; empty otherwise.
    virtual QString url() const = 0;
    virtual bool isVisible() const = 0;

    // The type rules above, for every implementation.
    static QStringList normalizedFileTypes(const QStringList &types);
    static QString fileNameWithAllowedType(const QString &name, const QStringList &types);
};

// What an open panel offers. With neither files nor directories choosable, files are.
struct OpenPanelRequest {
    QString title;
    QString message;   // shown above the file list; empty for none
    QString directory; // the folder shown first; empty for the last one used
    bool allowsMultipleSelection = false;
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool canCreateDirectories = false;
    bool showsHiddenFiles = false;
    QString prompt; // the confirm button's text; empty for the dialog's own ("Open")
};

// What a confirmation asks before something the user cannot simply take back.
struct ConfirmationRequest {
    QString message;
    QString informative;
    QString confirm; // the button that goes ahead
    QString cancel;  // the default button, also Escape
    bool destructive = false; // a warning icon instead of a question
};

class Panels
{
public:
    virtual ~Panels() = default;

    virtual std::unique_ptr<SavePanel> makeSavePanel() = 0;
    // Shows an open panel application-modal and blocks until the user closes it. Answers the
    // chosen absolute paths, in selection order; empty on cancel.
    virtual QStringList runOpenPanel(const OpenPanelRequest &request) = 0;
    // A modal alert with a warning icon, the message, the informative text below it, and one
    // button titled "OK" whatever the language. Blocks until the button is pressed.
    virtual void showWarningAlert(const QString &message, const QString &informative) = 0;
    // A modal question with the two buttons; answers true when the user chose `confirm`.
    virtual bool runConfirmation(const ConfirmationRequest &request) = 0;
};

namespace PanelsRegistry {
// The installed panels; the Qt Widgets backend (QtPanels) unless something else was set.
Panels &panels();
// Replaces the installed panels (tests install a ScriptedPanels). Panels already made by the
// previous object stay usable.
void setPanels(std::unique_ptr<Panels> panels);
} // namespace PanelsRegistry
