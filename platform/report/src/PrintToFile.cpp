// The printer dialog's "print to file" field, which the report's print dialog presets.
#include "Report_p.h"

#include "report/Archive.h"

#include <QEvent>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>

namespace report {

namespace {
// Qt's own dialog fills its file field when it is shown (from the working folder and the document's
// name); the field is set again then.
class PrintToFilePreset : public QObject {
public:
    PrintToFilePreset(QLineEdit* edit, QString path) : QObject(edit), edit_(edit), path_(std::move(path)) { }
    void apply() { edit_->setText(path_); }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            apply();
        return false;
    }

private:
    QLineEdit* edit_;
    QString path_;
};
} // namespace

void presetPrintToFile(QPrintDialog& dialog, const QPrinter& printer)
{
    if (!printer.outputFileName().isEmpty())
        return;
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("filename"));
    if (!edit)
        return; // a print dialog without a file field (a platform's native one) keeps its own default
    auto* preset = new PrintToFilePreset(edit, expandFileName(defaultPrintFileName()));
    preset->apply();
    dialog.installEventFilter(preset);
}

} // namespace report
