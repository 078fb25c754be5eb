// statement-rows: runs the freight statement's own report query on an ERP database and writes its rows as
// CSV, for diagnosis and for checking the printed statement.
#include "StatementQuery.h"

#include "bde/Db.h"

#include <QCoreApplication>
#include <QDate>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace {

int usage()
{
    std::cerr << "usage: statement-rows --erp DIR --line ID --from YYYY-MM-DD --to YYYY-MM-DD [--supplier N] [--carrier N]\n"
                 "                      [--city N] [--user NAME] [--company N] [--sql]\n"
                 "  --sql  print the statement as the engine runs it, with the parameters' values, instead of the rows\n";
    return 2;
}

QString csvField(const bde::TField& f)
{
    if (f.IsNull())
        return QString();
    QString s;
    switch (f.DataType()) {
    case bde::TFieldType::ftDate:
        s = sys::fromDateTime(f.AsDateTime()).date().toString(Qt::ISODate);
        break;
    case bde::TFieldType::ftDateTime:
        s = sys::fromDateTime(f.AsDateTime()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        break;
    case bde::TFieldType::ftFloat:
    case bde::TFieldType::ftInteger: {
        const QVariant v = f.AsVariant();
        s = v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'g', 15) : v.toString();
        break;
    }
    default:
        s = f.AsString();
    }
    if (s.contains(QLatin1Char(',')) || s.contains(QLatin1Char('"')) || s.contains(QLatin1Char('\n'))) {
        s.replace(QLatin1Char('"'), QLatin1String("\"\""));
        s = QLatin1Char('"') + s + QLatin1Char('"');
    }
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString erp, user = QStringLiteral("qorva$admin");
    double line = -1, supplier = 0, carrier = 0, city = 0, company = 1;
    QDate from, to;
    bool printSql = false;
    QStringList args = app.arguments().mid(1);
    if (args.removeAll(QStringLiteral("--sql")) > 0)
        printSql = true;
    for (int i = 0; i < args.size(); ++i) {
        if (i + 1 >= args.size())
            return usage();
        const QString& a = args[i];
        const QString v = args[++i];
        bool ok = true;
        if (a == QLatin1String("--erp"))
            erp = v;
        else if (a == QLatin1String("--line"))
            line = v.toDouble(&ok);
        else if (a == QLatin1String("--from"))
            ok = (from = QDate::fromString(v, Qt::ISODate)).isValid();
        else if (a == QLatin1String("--to"))
            ok = (to = QDate::fromString(v, Qt::ISODate)).isValid();
        else if (a == QLatin1String("--supplier"))
            supplier = v.toDouble(&ok);
        else if (a == QLatin1String("--carrier"))
            carrier = v.toDouble(&ok);
        else if (a == QLatin1String("--city"))
            city = v.toDouble(&ok);
        else if (a == QLatin1String("--user"))
            user = v;
        else if (a == QLatin1String("--company"))
            company = v.toDouble(&ok);
        else
            return usage();
        if (!ok) {
            std::cerr << "statement-rows: bad value for " << a.toStdString() << ": " << v.toStdString() << "\n";
            return 2;
        }
    }
    if (erp.isEmpty() || line < 0 || !from.isValid() || !to.isValid())
        return usage();
    try {
        bde::TDatabase db;
        db.setDatabaseName(QStringLiteral("Data_Base"));
        db.setDriverName(QStringLiteral("ORACLE"));
        db.Params().setValue(QStringLiteral("SERVER NAME"), erp);
        db.Params().setValue(QStringLiteral("USER NAME"), user);
        db.Params().setValue(QStringLiteral("PASSWORD"), QString::fromUtf8(qgetenv("ERP_DB_PASSWORD")));
        db.Open();
        bde::TQuery set;
        set.setDatabaseName(QStringLiteral("Data_Base"));
        set.setSQLText(QStringLiteral("BEGIN QORVA.PKG_QORVA.SET_EMPRESA(:empresa); END;"));
        set.ParamByName(QStringLiteral("empresa")).setAsFloat(company);
        set.ExecSQL();

        bde::TQuery q;
        fretes::setupQ_Relatorio(q);
        fretes::bindQ_Relatorio(q, sys::toDateTime(from), sys::toDateTime(to), line, supplier, carrier, city);
        if (printSql) {
            // For running by hand in the sqlite3 shell: one ".parameter set" line per parameter, then the text.
            QStringList names;
            const QString text = db.adaptedSQL(q.SQLText(), &names);
            for (int i = 0; i < names.size(); ++i) {
                const bde::TParam& p = q.ParamByName(names[i]);
                const QString value = p.DataType() == bde::TFieldType::ftDate
                                          ? QStringLiteral("\"'%1'\"").arg(sys::fromDateTime(p.Value().toDouble()).date().toString(Qt::ISODate))
                                          : QString::number(p.Value().toDouble(), 'g', 15);
                std::cout << ".parameter set ?" << i + 1 << " " << value.toStdString() << "\n";
            }
            std::cout << text.toStdString() << ";\n";
            return 0;
        }
        q.Open();
        QStringList header;
        for (int c = 0; c < q.FieldCount(); ++c)
            header << q.Fields(c).FieldName().toLower();
        std::cout << header.join(QLatin1Char(',')).toStdString() << "\n";
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList row;
            for (int c = 0; c < q.FieldCount(); ++c)
                row << csvField(q.Fields(c));
            std::cout << row.join(QLatin1Char(',')).toStdString() << "\n";
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "statement-rows: " << sys::exceptionMessage(e).toStdString() << "\n";
        return 1;
    }
}
