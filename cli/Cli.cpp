/*
 * Runs one papernest-cli call: run() takes the global switch out of the arguments, picks a command
 * function by the first word and returns that function's status. Command functions check their
 * arguments first and answer mistakes through usage(), then do the work through Preferences,
 * TemplatesTable, FileCreation, DesktopTemplates or TemplateHandOver. Results go to stdout through
 * out(), messages to stderr through err(), so a script can read the output without picking
 * messages out of it. Commands that change the table first save it and then call
 * announceTableChange(), which brings the desktop's folders, the tray application and the widget
 * in step.
 */
#include "Cli.h"

#include "Constants.h"
#include "DesktopTemplates.h"
#include "Environment.h"
#include "Events.h"
#include "FileCreation.h"
#include "FileManager.h"
#include "Preferences.h"
#include "TemplateIntake.h"
#include "TemplatesTable.h"
#include "TemplateHandOver.h"

#include "CloudCommands.h"
#include "IntegrateCommand.h"

#include "Platform.h"
#include "bundle/Bundle.h"
#include "defaults/Defaults.h"
#include "locale/Languages.h"
#include "workspace/Workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTextStream>

namespace Cli {
namespace {

// One stream for the whole process, made on first use, so the pieces a command prints share one
// buffer and keep their order. What is still buffered is written when the static is destroyed at
// normal exit; leaving through abort or _exit would lose it.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Separate from out() and with its own buffer. Messages end in Qt::endl or an explicit flush, so
// they appear at once, possibly ahead of results that still wait in out().
QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

// Returns the status as well as printing, so that a command can end with `return fail(...)`.
int fail(const QString &message)
{
    err() << "papernest-cli: " << message << Qt::endl;
    return Failed;
}

const char usageText[] =
    "usage: papernest-cli COMMAND [ARGUMENTS]\n"
    "\n"
    "  list [--long]                 the offered templates, in table order; --long puts each\n"
    "                                one's category and a tab first once any has one\n"
    "  category NAME [CATEGORY]      put a template in a category (none: out of any)\n"
    "  templates                     the whole table: name, enableColumn, active (tab-separated)\n"
    "  new TEMPLATE [DIR]            copy TEMPLATE into DIR (default: here), under a free name\n"
    "                                when its name is taken; prints the path created\n"
    "  new TEMPLATE --as PATH        write exactly PATH, replacing a file there once the copy\n"
    "                                has succeeded; prints PATH\n"
    "  path TEMPLATE                 the file TEMPLATE is copied from\n"
    "  add FILE...                   take files in as templates\n"
    "  add --folder DIR...           take folders in as templates (a whole tree each)\n"
    "  enable NAME | disable NAME    offer a template or not (at least 10 stay enabled)\n"
    "  remove NAME                   remove a template (a file you added is deleted)\n"
    "  move NAME POSITION            move a template to POSITION in the list (1 = first)\n"
    "  reset                         back to the built-in templates (added files are deleted)\n"
    "  integrate install|remove|status   the Dolphin, Nemo and Thunar menu items (per user)\n"
    "  desktop-templates publish|unpublish|import|status\n"
    "                                the desktop's own Templates folders (the file managers'\n"
    "                                New Document menus): keep the offered templates there,\n"
    "                                take ours away, take the user's in, or show what is there\n"
    "  backup [--cloud-folder DIR]   back the templates up to the cloud folder (DIR is remembered)\n"
    "  restore [--cloud-folder DIR]  restore them from the backup there\n"
    "  get KEY                       a setting\n"
    "  set KEY VALUE...              change a setting\n"
    "\n"
    "  --actions                     with new: afterwards play the sound, open and reveal the\n"
    "                                file as the settings say\n"
    "\n"
    "Template names may hold $YYYY $YY $MM $DD $hh $mm $ss $MMMM $DDD $PARENT_FOLDER_NAME $USER\n"
    "($$ is a \"$\"): new fills them in.\n"
    "\n"
    "Keys: loginPapernest activeSound enableDoubleClick enableHidePopup reavealInFinder\n"
    "      openFileWhenCreated firstBootPapernest fadeTouchBar showTitleButtonsTouchBar\n"
    "      enableTouchBar pop-up-behaviour array-files-selection-finder acceptFoldersAsTemplates\n"
    "      publishDesktopTemplates\n";

// For wrong arguments, as opposed to work that failed: the status is Usage, not Failed. Without a
// problem text only the usage is printed, as for a call with no command at all.
int usage(const QString &problem = QString())
{
    if (!problem.isEmpty())
        err() << "papernest-cli: " << problem << "\n";
    err() << usageText;
    // The text ends in a plain newline, which does not flush.
    err().flush();
    return Usage;
}

// Shows a stored value without hiding its type: a real boolean prints as true or false, an absent
// value as "-", and anything else as its own text, so an integer 1 prints "1" and not "true".
QString flagText(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (!value.isValid())
        return QStringLiteral("-");
    return value.toString();
}

// The offered template of that name: exact, else the only one equal without regard to case.
QString resolveTemplate(const QString &wanted)
{
    // A yes here spares loading the whole table. No answer counts as no and falls through to the
    // full search, so it costs time but never a wrong result.
    if (Preferences::offersExactly(wanted).value_or(false))
        return wanted;
    const QStringList offered = Preferences::offeredTemplateNames(Preferences::loadTemplatesTable());
    if (offered.contains(wanted))
        return wanted;
    // Two candidates give an empty name rather than a guess. With "Note.txt" and "note.txt" both
    // offered, "NOTE.TXT" finds two and is refused, while "note.txt" has already returned as an
    // exact match.
    QStringList matches;
    for (const QString &name : offered) {
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            matches.append(name);
    }
    return matches.size() == 1 ? matches.constFirst() : QString();
}

int listCommand(const QStringList &args)
{
    // Compares the whole list, so "--long" must be the single argument; giving it twice is a usage
    // error.
    const bool longForm = args == QStringList{QStringLiteral("--long")};
    if (!args.isEmpty() && !longForm)
        return usage(QStringLiteral("list takes no arguments but --long"));
    const QVariantList table = Preferences::loadTemplatesTable();
    // With --long a grouped table prints category<TAB>name (an empty category for a template in
    // none); an ungrouped one prints as without it.
    bool grouped = false;
    // Decided over the whole table before the first line is printed, so that all lines have the
    // same number of columns. A category on a row that is not offered does not count, since that
    // row is not printed.
    if (longForm) {
        for (const QVariant &row : table)
            grouped = grouped || (Preferences::isOffered(row) && !Preferences::templateCategory(row).isEmpty());
    }
    for (const QVariant &row : table) {
        if (!Preferences::isOffered(row))
            continue;
        if (grouped)
            out() << Preferences::templateCategory(row) << "\t";
        out() << Preferences::templateName(row) << "\n";
    }
    return Ok;
}

// Prints rows whether they are offered or not, unlike listCommand(). getCommand() also uses it,
// with an empty list, for the key that holds the table.
int templatesCommand(const QStringList &args)
{
    if (!args.isEmpty())
        return usage(QStringLiteral("templates takes no arguments"));
    for (const QVariant &row : Preferences::loadTemplatesTable()) {
        const QVariantMap entry = row.toMap();
        out() << Preferences::templateName(row) << "\t" << flagText(entry.value(QStringLiteral("enableColumn"))) << "\t"
              << flagText(entry.value(QStringLiteral("active"))) << "\n";
    }
    return Ok;
}

// Takes its list by value because it removes the template name from it. What remains selects the
// mode: nothing or one folder for a copy under a free name, or "--as" and a path for an exact
// destination.
int newCommand(QStringList args, bool actions)
{
    if (args.isEmpty())
        return usage(QStringLiteral("new needs a template name"));
    const QString wanted = args.takeFirst();
    QString asPath;
    QString folder;
    // The switch counts only directly after the template name. `new A dir --as x` has three
    // arguments left and ends in the last branch as a usage error.
    if (!args.isEmpty() && args.constFirst() == QLatin1String("--as")) {
        if (args.size() != 2 || args.at(1).isEmpty())
            return usage(QStringLiteral("--as needs one path"));
        asPath = args.at(1);
    } else if (args.size() == 1) {
        folder = args.constFirst();
        // An empty argument is not the same as none. Without this check a quoted shell variable
        // that is unset would fall back to the current folder further down.
        if (folder.isEmpty())
            return usage(QStringLiteral("the folder is empty"));
    } else if (!args.isEmpty()) {
        return usage(QStringLiteral("new takes a template and at most one folder"));
    }

    // From here on the table's spelling is used: asking for "note.txt" when only "Note.txt" is
    // offered goes on with "Note.txt".
    const QString name = resolveTemplate(wanted);
    if (name.isEmpty())
        return fail(QStringLiteral("no enabled template named \"%1\" (see: papernest-cli list)").arg(wanted));
    const QString source = FileManager::templatePath(name);
    // A row can outlast its file, so the source is checked before anything is done at the
    // destination.
    if (!QFileInfo::exists(source))
        return fail(QStringLiteral("the file of template \"%1\" is missing: %2").arg(name, source));

    if (!asPath.isEmpty()) {
        const QFileInfo target(asPath);
        if (target.isDir())
            return fail(QStringLiteral("%1 is a folder").arg(asPath));
        // This has to come before the path is resolved: canonicalPath() is empty for a folder that
        // does not exist, and the destination would then become "/" plus the file name.
        if (!target.absoluteDir().exists())
            return fail(QStringLiteral("no folder %1").arg(target.absolutePath()));
        // Like the save panel: the chosen folder with its links resolved.
        const QString destination = target.absoluteDir().canonicalPath() + QLatin1Char('/') + target.fileName();
        if (!FileCreation::writeTemplateFile(source, destination))
            return fail(QStringLiteral("cannot write %1").arg(destination));
        // Reached only once the file is written; the settings are loaded only when they are
        // needed.
        if (actions)
            FileCreation::runSavePanelActions(destination, Preferences::loadAppSettings());
        // Prints the resolved path, which differs from the one given when its folder was reached
        // through a link.
        out() << destination << "\n";
        return Ok;
    }

    const QFileInfo dir(folder.isEmpty() ? QDir::currentPath() : folder);
    if (!dir.isDir())
        return fail(QStringLiteral("%1 is not a folder").arg(dir.filePath()));
    QString error;
    const QString path = FileCreation::copyTemplateIntoFolder(name, dir.absoluteFilePath(), &error);
    // Runs on failure too, with the success flag telling the two apart, so it must stay ahead of
    // the return for an empty path. The --as branch differs: there a failed write returns before
    // its actions.
    if (actions)
        FileCreation::runDropActions(path, !path.isEmpty(), {});
    if (path.isEmpty())
        return fail(QStringLiteral("cannot create \"%1\" in %2%3")
                        .arg(name, dir.absoluteFilePath(), error.isEmpty() ? QString() : QStringLiteral(": ") + error));
    out() << path << "\n";
    return Ok;
}

// Tells the others that the table changed: the running tray application refreshes its list, its
// Templates pane and its strip and tells the widget itself; without it, the widget is told here.
// The desktop's Templates folders follow when they are published.
void announceTableChange()
{
    // The table is already saved at this point, so a failed sync is only reported: the other
    // listeners are still told and the command's status stays as it was.
    const DesktopTemplates::Outcome synced = DesktopTemplates::sync();
    if (!synced.ok)
        err() << "papernest-cli: the desktop's Templates folders are not in step: " << synced.error << Qt::endl;
    if (Platform::workspace().isApplicationRunning(Papernest::appBundleIdentifier)) {
        QDBusMessage call = QDBusMessage::createMethodCall(Papernest::appBundleIdentifier,
                                                           QStringLiteral("/com/tamberlin/papernest"),
                                                           QStringLiteral("com.tamberlin.papernest.Application"),
                                                           QStringLiteral("TableChanged"));
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
        // Only a proper reply ends the work here. An error reply, or none within the 5,000 ms,
        // falls through, and the widget is told directly as if the application were not running.
        if (reply.type() == QDBusMessage::ReplyMessage)
            return;
    }
    postDistributedEvent(Papernest::eventUpdateTodayWidget);
    // The process ends soon after its command, so the event must not stay queued.
    flushDistributedEvents();
}

// Writes *status only when there is no such row, after printing the message. Callers start with Ok
// and return the status when the result is empty.
std::optional<QVariantMap> shownRowOrFail(const QString &name, int *status)
{
    const auto row = TemplatesTable::findShownRow(name);
    if (!row)
        *status = fail(QStringLiteral("no template named \"%1\" (see: papernest-cli templates)").arg(name));
    return row;
}

int refusedForMinimum()
{
    return fail(QStringLiteral("at least %1 templates stay enabled").arg(TemplatesTable::minimumEnabled));
}

// Serves both `enable` and `disable`. The row found by name is handed on as a whole entry, and the
// outcome of the change becomes the message and the status; only Done is announced, since the
// other outcomes report no change.
int enableCommand(const QStringList &args, bool enabled)
{
    if (args.size() != 1)
        return usage(QStringLiteral("%1 takes one template name").arg(enabled ? "enable" : "disable"));
    int status = Ok;
    const auto row = shownRowOrFail(args.constFirst(), &status);
    if (!row)
        return status;
    switch (TemplatesTable::setEnabled(*row, enabled)) {
    case TemplatesTable::Outcome::Done:
        announceTableChange();
        return Ok;
    case TemplatesTable::Outcome::Refused:
        return refusedForMinimum();
    case TemplatesTable::Outcome::SaveFailed:
        return fail(QStringLiteral("the templates table cannot be saved: %1").arg(Preferences::lastSaveError()));
    // The row was there a moment ago in shownRowOrFail(), so not finding it now means that another
    // writer changed the table in between. The break leads to the message after the switch.
    case TemplatesTable::Outcome::NotFound:
        break;
    }
    return fail(QStringLiteral("the table changed meanwhile; try again"));
}

int categoryCommand(const QStringList &args)
{
    if (args.isEmpty() || args.size() > 2)
        return usage(QStringLiteral("category takes a template name and a category (none: out of any)"));
    int status = Ok;
    const auto row = shownRowOrFail(args.constFirst(), &status);
    if (!row)
        return status;
    // value(1) gives an empty string when no category was passed, where at(1) would be out of
    // range. So `category NAME` and `category NAME ""` do the same thing: they take the template
    // out of its category.
    switch (TemplatesTable::setCategory(*row, args.value(1))) {
    case TemplatesTable::Outcome::Done:
        announceTableChange();
        return Ok;
    case TemplatesTable::Outcome::Refused:
        return fail(QStringLiteral("a category is named on one line, without control characters"));
    case TemplatesTable::Outcome::SaveFailed:
        return fail(QStringLiteral("the templates table cannot be saved: %1").arg(Preferences::lastSaveError()));
    case TemplatesTable::Outcome::NotFound:
        break;
    }
    return fail(QStringLiteral("the table changed meanwhile; try again"));
}

int removeCommand(const QStringList &args)
{
    if (args.size() != 1)
        return usage(QStringLiteral("remove takes one template name"));
    int status = Ok;
    const auto row = shownRowOrFail(args.constFirst(), &status);
    if (!row)
        return status;
    // Handled like enableCommand(): the minimum of enabled templates can refuse this too, and a
    // row that vanished since the lookup ends in the message after the switch.
    switch (TemplatesTable::remove(*row)) {
    case TemplatesTable::Outcome::Done:
        announceTableChange();
        return Ok;
    case TemplatesTable::Outcome::Refused:
        return refusedForMinimum();
    case TemplatesTable::Outcome::SaveFailed:
        return fail(QStringLiteral("the templates table cannot be saved: %1").arg(Preferences::lastSaveError()));
    case TemplatesTable::Outcome::NotFound:
        break;
    }
    return fail(QStringLiteral("the table changed meanwhile; try again"));
}

int moveCommand(const QStringList &args)
{
    bool isNumber = false;
    // A wrong number of arguments skips the conversion and leaves isNumber false, so one check
    // covers both `move A` and `move A x`.
    const int position = args.size() == 2 ? args.at(1).toInt(&isNumber) : 0;
    if (!isNumber)
        return usage(QStringLiteral("move takes a template name and a position (1 = first)"));
    int status = Ok;
    const auto row = shownRowOrFail(args.constFirst(), &status);
    if (!row)
        return status;
    const QVariantList shown = TemplatesTable::loadActiveRows();
    // Positions count the active rows, not the whole table, and start at 1. The size itself is
    // still valid: it is the last place.
    if (position < 1 || position > shown.size())
        return fail(QStringLiteral("position %1 is outside 1-%2").arg(position).arg(shown.size()));
    int from = 0;
    while (from < shown.size() && !TemplatesTable::entriesEqual(shown.at(from), *row))
        ++from;
    // With the rows A B C D E, `move B 4` has from 1 and to 3; the gap is 4, below D, and gives A
    // C D B E. `move D 2` has from 3 and to 1; the gap is 1, above B, and gives A D B C E. A row
    // already in its place is neither moved nor announced, and the command still succeeds.
    const int to = position - 1;
    if (from != to) {
        // The gap above the row that ends up after it: above `to` when moving up, below it when down.
        TemplatesTable::moveRows(shown, {from}, to < from ? to : to + 1);
        announceTableChange();
    }
    return Ok;
}

int resetCommand(const QStringList &args)
{
    if (!args.isEmpty())
        return usage(QStringLiteral("reset takes no arguments"));
    TemplatesTable::reset();
    announceTableChange();
    return Ok;
}

int pathCommand(const QStringList &args)
{
    if (args.size() != 1)
        return usage(QStringLiteral("path takes one template name"));
    // Takes the name as given: no match without regard to case, no check that the template is
    // offered and none that the file exists. Only a name for which there is no path at all is an
    // error.
    const QString path = FileManager::templatePath(args.constFirst());
    if (path.isEmpty())
        return fail(QStringLiteral("\"%1\" is not a template name").arg(args.constFirst()));
    out() << path << "\n";
    return Ok;
}

// One refusal line for a file that is not taken in; Ok when it is acceptable.
int reportIntake(const QString &file, TemplateIntake::Result result)
{
    if (result == TemplateIntake::Result::Added)
        return Ok;
    return fail(TemplateIntake::refusalText(result, file));
}

// Takes paths in by one of two routes, through the running application or in this process, and
// brings both to the same kind of answer, so the reporting below is shared. The import of the
// desktop's templates comes through here as well.
int addCommand(QStringList args)
{
    // The switch may stand anywhere and applies to all the paths. A path spelled exactly
    // "--folder" is taken for the switch; "./--folder" is not.
    const bool folders = args.removeAll(QStringLiteral("--folder")) > 0;
    if (args.isEmpty())
        return usage(folders ? QStringLiteral("add --folder needs at least one folder") : QStringLiteral("add needs at least one file"));
    // The argument each path came from, for the lines about it.
    QStringList paths;
    QHash<QString, QString> argumentOf;
    for (const QString &file : args) {
        // The running application has a current folder of its own, so relative paths would mean
        // something else there. Two arguments for the same path share one entry in the map, and
        // the later spelling is the one shown.
        const QString path = QFileInfo(file).absoluteFilePath();
        paths.append(path);
        argumentOf.insert(path, file);
    }
    TemplateHandOver::Answer answer;
    // While the tray application runs it is the only writer of the table: it takes the files in
    // and answers what it took, once it is in the table.
    // Folders asked for by name are taken in here, under the table's lock, whatever the switch
    // for drops says; the running application is told afterwards like after any other change.
    const bool handedOver = !folders && Platform::workspace().isApplicationRunning(Papernest::appBundleIdentifier);
    if (handedOver) {
        // Waits up to ten minutes (600,000 ms), because the answer comes only when the files are
        // in the table, and many files take time.
        const QDBusMessage reply
            = QDBusConnection::sessionBus().call(TemplateHandOver::addTemplatesCall(paths), QDBus::Block, 600000);
        QString error;
        const auto answered = TemplateHandOver::parseAddTemplatesReply(reply, &error);
        // There is no second try in this process: while the application runs, the table is its to
        // write.
        if (!answered)
            return fail(QStringLiteral("the running Papernest did not take the files in: %1").arg(error));
        answer = *answered;
    } else {
        answer = TemplateHandOver::takeIn(paths, !folders);
    }
    for (const QString &path : std::as_const(answer.added))
        out() << QFileInfo(path).fileName() << "\n";
    int status = Ok;
    for (const TemplateHandOver::Refusal &refusal : std::as_const(answer.refused)) {
        // A path that is not among those sent is shown as it came.
        const QString file = argumentOf.value(refusal.path, refusal.path);
        // A reason that matches no known result is still reported, with its raw text.
        const auto result = TemplateHandOver::resultForReason(refusal.reason);
        status = result ? reportIntake(file, *result) : fail(QStringLiteral("%1: refused (%2)").arg(file, refusal.reason));
    }
    // Nothing was added, so there is nothing to announce. Refusals have printed their own lines by
    // now; the extra message is for an application that answered with neither additions nor
    // refusals.
    if (answer.added.isEmpty())
        return handedOver && answer.refused.isEmpty() ? fail(QStringLiteral("nothing was added")) : Failed;
    // After a handover the application has changed the table itself and needs no TableChanged
    // call; only the desktop's folders are brought in step from here.
    if (!handedOver)
        announceTableChange();
    else
        DesktopTemplates::sync();
    return status;
}

// Prints one line per path, with the label and a tab before it, and nothing for an empty list.
void printPaths(const char *what, const QStringList &paths)
{
    for (const QString &path : paths)
        out() << what << "\t" << path << "\n";
}

int desktopTemplatesCommand(const QStringList &args)
{
    if (args.size() != 1)
        return usage(QStringLiteral("desktop-templates takes publish, unpublish, import or status"));
    const QString &what = args.constFirst();
    const DesktopTemplates::Folders where = DesktopTemplates::folders();
    if (what == QLatin1String("publish") || what == QLatin1String("unpublish")) {
        const bool on = what == QLatin1String("publish");
        // The setting is saved before any folder is touched. If that fails, the folders stay as
        // they were and still agree with the stored setting.
        if (!Preferences::setPublishDesktopTemplates(on))
            return fail(QStringLiteral("cannot save the settings in %1").arg(Platform::suiteDefaultsPath(Papernest::groupIdentifier)));
        const DesktopTemplates::Outcome outcome = on ? DesktopTemplates::publish() : DesktopTemplates::unpublish();
        printPaths(on ? "published" : "removed", on ? outcome.published : outcome.removed);
        if (on && where.xdg.isEmpty())
            err() << "papernest-cli: the desktop has no Templates folder (XDG_TEMPLATES_DIR); only KDE's was used" << Qt::endl;
        // Files left alone or not published are only notes on stderr. The status depends on
        // outcome.ok alone, so a publish that skipped something can still succeed.
        for (const QString &path : outcome.kept)
            err() << "papernest-cli: " << path << " was changed since it was published: left as it is" << Qt::endl;
        for (const QString &line : outcome.skipped)
            err() << "papernest-cli: not published: " << line << Qt::endl;
        return outcome.ok ? Ok : fail(outcome.error);
    }
    if (what == QLatin1String("status")) {
        out() << "publishDesktopTemplates\t" << (Preferences::publishDesktopTemplates() ? "true" : "false") << "\n";
        out() << "xdg\t" << (where.xdg.isEmpty() ? QStringLiteral("-") : where.xdg) << "\n";
        out() << "kde\t" << where.kde << "\n";
        for (const DesktopTemplates::Entry &entry : DesktopTemplates::published())
            out() << entry.templateName << "\t" << entry.path << "\n";
        return Ok;
    }
    if (what == QLatin1String("import")) {
        const QStringList candidates = DesktopTemplates::importCandidates();
        // Having nothing to import is not a failure: the note goes to stderr and the status is Ok.
        if (candidates.isEmpty()) {
            out().flush();
            err() << "papernest-cli: no templates of the user's in the desktop's Templates folders" << Qt::endl;
            return Ok;
        }
        return addCommand(candidates);
    }
    return usage(QStringLiteral("desktop-templates takes publish, unpublish, import or status"));
}

// Ignores case and surrounding blanks, so " Yes " is true. Anything else, such as "2" or an empty
// text, gives no value, which lets the caller refuse it instead of storing false.
std::optional<bool> parseBool(const QString &text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("yes") || t == QLatin1String("on") || t == QLatin1String("1"))
        return true;
    if (t == QLatin1String("false") || t == QLatin1String("no") || t == QLatin1String("off") || t == QLatin1String("0"))
        return false;
    return std::nullopt;
}

// The setting's type selects how it is read and printed. An unknown key is a usage error, not a
// failure.
int getCommand(const QStringList &args)
{
    if (args.size() != 1)
        return usage(QStringLiteral("get takes one key"));
    const Preferences::Setting *setting = Preferences::settingForKey(args.constFirst());
    if (!setting)
        return usage(QStringLiteral("unknown key \"%1\"").arg(args.constFirst()));
    switch (setting->type) {
    case Preferences::Setting::Type::Boolean:
        out() << (setting->getBool() ? "true" : "false") << "\n";
        break;
    // Only booleans are read through the setting itself. This case and the path list call one
    // fixed getter whatever the key, so a second key of either type would print the wrong value
    // until it gets its own branch.
    case Preferences::Setting::Type::Integer:
        out() << Preferences::popUpBehaviour() << "\n";
        break;
    case Preferences::Setting::Type::PathList:
        for (const QString &path : Preferences::filesSelectionFinder())
            out() << path << "\n";
        break;
    case Preferences::Setting::Type::Table:
        return templatesCommand({});
    }
    return Ok;
}

// Mirrors getCommand(): each type parses its own values and then writes. At least one value is
// needed, so a path list cannot be emptied by leaving the values out.
int setCommand(const QStringList &args)
{
    if (args.size() < 2)
        return usage(QStringLiteral("set takes a key and a value"));
    const QString &key = args.constFirst();
    const QStringList values = args.mid(1);
    const Preferences::Setting *setting = Preferences::settingForKey(key);
    if (!setting)
        return usage(QStringLiteral("unknown key \"%1\"").arg(key));
    bool ok = false;
    switch (setting->type) {
    case Preferences::Setting::Type::Boolean: {
        // Several values are treated like one that cannot be read, so both end in the same
        // message.
        const auto value = values.size() == 1 ? parseBool(values.constFirst()) : std::nullopt;
        if (!value)
            return usage(QStringLiteral("%1 takes true or false").arg(key));
        ok = setting->setBool(*value);
        break;
    }
    case Preferences::Setting::Type::Integer: {
        bool isNumber = false;
        // Text beyond the 64-bit range also leaves isNumber false and is refused, not cut down. No
        // narrower range is checked here; the number goes to the setter as it is.
        const qint64 value = values.size() == 1 ? values.constFirst().toLongLong(&isNumber) : 0;
        if (!isNumber)
            return usage(QStringLiteral("%1 takes a whole number").arg(key));
        ok = Preferences::setPopUpBehaviour(value);
        break;
    }
    case Preferences::Setting::Type::PathList: {
        QStringList paths;
        // Stored as absolute paths, since the list is read later by processes that may run in
        // another folder.
        for (const QString &value : values)
            paths.append(QFileInfo(value).absoluteFilePath());
        ok = Preferences::setFilesSelectionFinder(paths);
        break;
    }
    case Preferences::Setting::Type::Table:
        return usage(QStringLiteral("the table changes through add (and the Preferences window)"));
    }
    // Reached only by the types that were written; bad values and the table have returned already.
    // The store's own reason is added when it has one.
    if (!ok) {
        const QString reason = Preferences::sharedDefaults().errorString();
        return fail(QStringLiteral("cannot save the settings in %1%2")
                        .arg(Platform::suiteDefaultsPath(Papernest::groupIdentifier), reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
    }
    return Ok;
}

} // namespace

// Expects the arguments without the program name, because the first one left is taken as the
// command. The identifier and the translations are set before any command can run or print.
int run(const QStringList &arguments)
{
    Bundle::setIdentifier(Papernest::cliBundleIdentifier);
    Translations::install(Platform::languages().preferredLanguages());

    QStringList args = arguments;
    // Taken out wherever it stands, so `--actions new A` and `new A --actions` are the same. It is
    // remembered here because commands other than `new` must refuse it, which can be checked only
    // once the command is known.
    const bool actions = args.removeAll(QStringLiteral("--actions")) > 0;
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
    // Help that was asked for is a result: it goes to stdout with Ok, while usage() prints the
    // same text to stderr. It comes before the check on --actions, so help is shown even with that
    // switch.
    if (command == QLatin1String("-h") || command == QLatin1String("--help") || command == QLatin1String("help")) {
        out() << usageText;
        return Ok;
    }
    if (actions && command != QLatin1String("new"))
        return usage(QStringLiteral("--actions goes with new"));
    if (command == QLatin1String("list"))
        return listCommand(args);
    if (command == QLatin1String("templates"))
        return templatesCommand(args);
    if (command == QLatin1String("new"))
        return newCommand(args, actions);
    if (command == QLatin1String("path"))
        return pathCommand(args);
    if (command == QLatin1String("add"))
        return addCommand(args);
    if (command == QLatin1String("enable") || command == QLatin1String("disable"))
        return enableCommand(args, command == QLatin1String("enable"));
    if (command == QLatin1String("remove"))
        return removeCommand(args);
    if (command == QLatin1String("category"))
        return categoryCommand(args);
    if (command == QLatin1String("move"))
        return moveCommand(args);
    if (command == QLatin1String("reset"))
        return resetCommand(args);
    if (command == QLatin1String("integrate"))
        return integrateCommand(args);
    if (command == QLatin1String("desktop-templates"))
        return desktopTemplatesCommand(args);
    if (command == QLatin1String("backup"))
        return backupCommand(args);
    // A restore can replace the table, so a successful one is announced like any other change;
    // after a failed one the status is passed on and nobody is told.
    if (command == QLatin1String("restore")) {
        const int status = restoreCommand(args);
        if (status == Ok)
            announceTableChange();
        return status;
    }
    if (command == QLatin1String("get"))
        return getCommand(args);
    if (command == QLatin1String("set"))
        return setCommand(args);
    return usage(QStringLiteral("unknown command \"%1\"").arg(command));
}

} // namespace Cli
