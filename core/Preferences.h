#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QMap>
#include <QVariantMap>

#include <functional>
#include <optional>

class Defaults;

// The user's settings and the templates table.
//
// Three stores, shared by every program of the user:
//  - SharedDefaults, the defaults suite of the application group: every switch, and a mirror of
//    the templates table under "templatesTablePreferences";
//  - AppSettings, "application_prefs.plist" in TemplatesFolder: five switches as the integers 1/0,
//    rewritten from SharedDefaults whenever one of them changes (never read back);
//  - the templates table, "templates_prefs.plist" in TemplatesFolder: an array of TemplateEntry
//    dictionaries ("templateColumn" text, "enableColumn" and "active" booleans or the integers 1/0).
// Nothing is cached: every getter reads the store, every load reads the file.
class Preferences
{
public:
    // One switch of SharedDefaults: its key, what it holds and what it answers when absent.
    struct Setting {
        enum class Type { Boolean, Integer, PathList, Table };
        const char *key;
        Type type;
        QVariant absentValue;
        // The AppSettings key it is mirrored to, or nullptr.
        const char *appSettingsKey;
        // The accessors of a boolean setting; nullptr for the other types.
        bool (*setBool)(bool) = nullptr;
        bool (*getBool)() = nullptr;
    };
    // Every key the programs store in SharedDefaults.
    static const QList<Setting> &settings();
    static const Setting *settingForKey(const QString &key);

    static bool setLaunchAtLogin(bool value);
    static bool launchAtLogin();
    static bool setActiveSound(bool value);
    static bool activeSound();
    static bool setEnableDoubleClick(bool value);
    static bool enableDoubleClick();
    static bool setEnableHidePopup(bool value);
    static bool enableHidePopup();
    static bool setRevealInFinder(bool value);
    static bool revealInFinder();
    static bool setOpenFileWhenCreated(bool value);
    static bool openFileWhenCreated();
    static bool setFirstBoot(bool value);
    static bool firstBoot();

    // The table, read from the file; the SharedDefaults mirror is refreshed from it.
    static QVariantList loadTemplatesTablePreferences();
    // Writes the mirror, then the file. A mirror that cannot be stored (an unwritable settings
    // folder, a table too large for the settings file) refuses the whole change: the file is
    // left as it was. Answers whether both were written; lastSaveError() tells why not.
    static bool saveTemplatesTablePreferences(const QVariantList &table);
    static QString lastSaveError();

    // A change of the table made under its lock, held across processes (a flock on the group
    // container): the table is loaded, `change` edits it and answers whether to save, the table
    // is saved, and `finished` (when given) is told whether it was, still under the lock. No
    // other writer's load-change-save falls between. Calls may nest in one thread. Answers
    // false when a save was asked for and failed.
    enum class TableChange { None, Save };
    // Holds the table's lock for its lifetime, for a change made by other means (a restore
    // moving a table file in). Re-entrant within a thread.
    class TableLock
    {
    public:
        TableLock();
        ~TableLock();
        TableLock(const TableLock &) = delete;
        TableLock &operator=(const TableLock &) = delete;
    };
    static bool updateTemplatesTable(const std::function<TableChange(QVariantList &table)> &change,
                                     const std::function<void(bool saved)> &finished = {});
    // The table for a change that looks at only a few of its rows (one template added to
    // 10,000): while the mirror holds the file's bytes, the rows are kept as those bytes and made
    // only when looked at, and the save writes the rows that did not change as the bytes they
    // were. Otherwise it is the table as updateTemplatesTable() loads it.
    class TableRows
    {
    public:
        // The rows as loaded.
        qsizetype size() const;
        // The loaded rows one of whose texts passes `mayMatch` (given that text as the XML holds
        // it, entities not decoded), made, with their index, in table order. A table not kept as
        // bytes answers every row: `mayMatch` only narrows down, the caller still checks each row.
        QList<std::pair<qsizetype, QVariant>> rowsWithText(const std::function<bool(QByteArrayView xmlText)> &mayMatch) const;
        // Replaces a loaded row; appends a row.
        void replace(qsizetype index, const QVariantMap &row);
        void append(const QVariantMap &row);

    private:
        friend class Preferences;
        // The change as the mirror's new bytes; nothing when it cannot be written into the old ones.
        std::optional<QByteArray> changedXml() const;
        QVariantList changedList() const;

        // The rows' bytes in m_xml, found when first needed (a row looked at or replaced).
        const QList<QByteArrayView> &items() const;

        bool m_asBytes = false;
        QByteArray m_xml;
        mutable std::optional<QList<QByteArrayView>> m_items;
        QVariantList m_list;
        QMap<qsizetype, QVariantMap> m_replaced;
        QVariantList m_appended;
    };
    // `alongside` (when given) is work the change needs done under the lock that does not look at
    // the table (listing the templates' folders): it runs on a second thread while the table is
    // read, and is over before `change` is called.
    static bool updateTemplatesTableRows(const std::function<TableChange(TableRows &rows)> &change,
                                         const std::function<void(bool saved)> &finished = {},
                                         const std::function<void()> &alongside = {});
    // Writes the file only.
    static bool writeTemplatesTable(const QVariantList &table);
    // Reads the file only, building the default table when there is none.
    static QVariantList loadTemplatesTable();
    // True when the table file offers a template of exactly this name, found in the file's bytes
    // without reading the whole table (one name out of 10,000 costs what one out of 10 does).
    // Nothing when the bytes cannot tell for sure (no file, a file not laid out as we write it,
    // no offered row of that name): the caller then reads the table.
    static std::optional<bool> offersExactly(const QString &templateName);
    // Deletes the user's template files and rebuilds the table from the built-in templates.
    static void resetTemplatesTable();
    // True when TemplatesFolder holds no user template and no readable table file: a reset
    // would delete nothing of the user's.
    static bool hasNothingToLose();

    // Rewrites AppSettings from SharedDefaults.
    static bool writeAppSettings();
    // AppSettings as a dictionary, written first when missing.
    static QVariantMap loadAppSettings();

    static Defaults &sharedDefaults();
    static bool keyExists(const QString &key);
    static bool hasKey(const QString &key);

    static bool setFadeTouchBar(bool value);
    static bool fadeTouchBar();
    static bool setShowTitleButtonsTouchBar(bool value);
    static bool showTitleButtonsTouchBar();
    // Whether the strip is shown at all ("enableTouchBar"; absent means on).
    static bool setEnableTouchBar(bool value);
    static bool enableTouchBar();
    // Plain folders are taken in as templates from drops and the file manager (off by default;
    // the command line's "add --folder" takes them either way).
    static bool setAcceptFoldersAsTemplates(bool value);
    static bool acceptFoldersAsTemplates();
    // The offered templates are kept published in the desktop's own Templates folders.
    static bool setPublishDesktopTemplates(bool value);
    static bool publishDesktopTemplates();
    static bool setPopUpBehaviour(qint64 value);
    static qint64 popUpBehaviour();
    static bool setFilesSelectionFinder(const QStringList &paths);
    static QStringList filesSelectionFinder();

    // The seeding of the first start, run by the menu-bar application before its tray item:
    // default switches and table once, a table when the mirror is missing, and AppSettings.
    // `welcome` runs where the welcome window is shown (first start only).
    // Nothing of the user's is lost on the way: the built-in table replaces what is there (and
    // the user's files are deleted) only when there is nothing to lose, no user template in
    // TemplatesFolder and no readable table file; otherwise the table is rebuilt from them. An
    // unreadable settings file is not a first start: it is set aside and rebuilt, the five
    // mirrored switches taken back from AppSettings, without the welcome window.
    static void runFirstStart(const std::function<void()> &welcome = {});

    // Table helpers shared by every reader.
    // A TemplateEntry with both flags set to the integer 1.
    static QVariantMap makeTemplateEntry(const QString &templateName);
    // True when the row is a dictionary whose "active" and "enableColumn" are both true
    // (booleans or numbers) and whose "templateColumn" is a plain file name.
    static bool isOffered(const QVariant &row);
    // The "templateColumn" of a row; empty when the row is not a dictionary or holds no text.
    static QString templateName(const QVariant &row);
    // The offered names of a table, in table order.
    // The key of a row's category, and the category a row is in: its "category" text when that is
    // a printable, non-empty text, else empty (ungrouped).
    static inline const QString categoryKey = QStringLiteral("category");
    static QString templateCategory(const QVariant &row);
    static QStringList offeredTemplateNames(const QVariantList &table);
    // True when an AppSettings switch is on: its value is the number 1.
    static bool appSettingIsOn(const QVariantMap &appSettings, const QString &key);

    static QString appSettingsPath();
    static QString templatesTablePath();
};
