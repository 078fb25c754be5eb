// The report engine's own texts (the viewer's page status, the thumbnails' captions) in the host's
// language: Portuguese as the system writes them, Spanish and English from the engine's translation
// table (platform/report/resources/Report.lang, compiled into the library), following the active
// language of the dispatcher the module hands over. The engine knows nothing of the module: without a
// dispatcher, or once it is gone, its texts are Portuguese.
#pragma once

#include "lang/SiLang.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

namespace report {

class TppLanguage : public QObject {
    Q_OBJECT
public:
    // The process's one: every viewer and thumbnail strip reads its texts here.
    static TppLanguage& instance();
    ~TppLanguage() override;

    void setDispatcher(lang::TsiLangDispatcher* dispatcher);
    lang::TsiLangDispatcher* dispatcher() const { return dispatcher_; }
    // The table's text for the English `text`, in the active language, with its arguments (values, put in
    // as they are) for %1, %2, ...
    QString text(const QString& english, const QStringList& args = {}) const;

signals:
    // The dispatcher or its active language changed: texts on show should be asked for again.
    void languageChanged();

private:
    TppLanguage();

    QPointer<lang::TsiLangDispatcher> dispatcher_;
    std::unique_ptr<lang::TsiLang> table_;
};

} // namespace report
