// Translation components: one dispatcher with the module's three languages, and per window a translation
// table whose texts follow the dispatcher's active language at once.
#pragma once

#include "sysutils/SysUtils.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <vector>

namespace lang {

class TsiLangDispatcher : public QObject {
    Q_OBJECT
public:
    explicit TsiLangDispatcher(QObject* parent = nullptr);
    ~TsiLangDispatcher() override;

    // A live dispatcher by its object name (without regard to case; the most recently created wins), as a
    // window's layout names the dispatcher of another module; null when there is none.
    static TsiLangDispatcher* find(const QString& name);
    const QStringList& Languages() const { return languages_; }
    // 1-based: 1 Portuguese, 2 Spanish, 3 English. Values outside the range select language 1.
    int ActiveLanguage() const { return active_; }
    void setActiveLanguage(int language);

signals:
    void activeLanguageChanged(int language);

private:
    QStringList languages_;
    int active_ = 1;
};

// One translation table of a window. Items address a component by name and a property ("Caption" or
// "Hint"); the window itself is addressed by its own name or "Self". Message-box texts (the platform's
// English captions and button texts) are translated through the same table.
class TsiLang : public QObject {
    Q_OBJECT
public:
    // root: the window whose components the table addresses.
    explicit TsiLang(QWidget* root);

    void setDispatcher(TsiLangDispatcher* dispatcher);
    TsiLangDispatcher* Dispatcher() const { return dispatcher_; }
    int ActiveLanguage() const;

    // Loads a table (replacing the current one). Format, one item a line, fields separated by a TAB:
    //   Component.Property <TAB> Portuguese [<TAB> Spanish [<TAB> English]]
    //   @English message text <TAB> Portuguese [<TAB> Spanish [<TAB> English]]
    // A missing or empty translation keeps the Portuguese text. '#' starts a comment line.
    void loadTable(const QString& path);
    void setTable(const QString& text);

    // The text of an item in the active language (empty when the table has no such item).
    QString text(const QString& component, const QString& property) const;
    bool hasItem(const QString& component, const QString& property) const;
    // A message-box caption or button text in the active language; unknown texts come back unchanged.
    QString message(const QString& english) const;
    // A translatable text in the active language: its text and each argument that is not a value go
    // through message(), so what the table does not list stays English.
    QString translate(const sys::TranslatableText& text) const;

    // Puts the active language's texts into the window's components.
    void apply();

private:
    struct Item {
        QString component, property;
        QStringList texts; // Portuguese, Spanish, English (missing ones fall back to Portuguese)
    };
    QString pick(const Item& item) const;

    QPointer<QWidget> root_;
    QPointer<TsiLangDispatcher> dispatcher_;
    std::vector<Item> items_;
    std::vector<Item> messages_;
};

} // namespace lang
