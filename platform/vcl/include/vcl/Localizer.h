// The localizer of the UI toolkit's built-in texts (buttons of date pickers, grid menus, the toolkit's
// standard dialogs). It loads a localisation file of the component suite: one INI section per locale
// identifier, plus an optional section "Custom Resource Strings"; each entry maps a built-in text (its
// English form or its resource name) to the translation. Active, it translates through the Qt
// translation system, so every built-in text that Qt shows goes through it.
#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>
#include <memory>

class QTranslator;

namespace vcl {

class TcxLocalizer : public QObject {
    Q_OBJECT
public:
    explicit TcxLocalizer(QObject* parent = nullptr);
    ~TcxLocalizer() override;

    // Reads the file; an unreadable file gives no languages.
    void LoadFromFile(const QString& path);
    // Locale sections of the file, in file order.
    const QStringList& Languages() const { return languages_; }
    int LanguageIndex() const { return languageIndex_; }
    void setLanguageIndex(int index);
    bool Active() const { return active_; }
    void setActive(bool on);

    // The translation of a built-in text in the selected language, or the text itself.
    QString translate(const QString& text) const;

private:
    QStringList languages_;
    QHash<QString, QHash<QString, QString>> sections_;
    QHash<QString, QString> custom_;
    int languageIndex_ = 0;
    bool active_ = false;
    std::unique_ptr<QTranslator> translator_;
};

// The localizer in effect for the module (null when none is active).
TcxLocalizer* activeLocalizer();

} // namespace vcl
