/*
 * Each routine here builds a temporary query that puts itself on the shared connection, runs its
 * statement, copies the result out as a plain value and lets the query end on return, so no result
 * depends on an open cursor. One routine also deletes the rows it has read. The logo lookup turns
 * failures other than a user abort into an empty result; the other routines let database errors
 * reach the caller.
 */
#include "U_Funcoes.h"

#include "U_Datamodule_Library.h"

#include "bde/Db.h"

#include <cmath>

namespace {

// A short-lived query on the shared connection.
struct Query : bde::TQuery {
    explicit Query(const QStringList& sql)
    {
        onDataBase(*this);
        setSQL(sql);
    }
};

} // namespace

QString ParametrosSessao()
{
    QString text;
    {
        // The asterisks are literal in LIKE and the percent sign is the wildcard, so this picks
        // names that start with *BDE*. The inner block ends this query before the delete is built.
        Query q({QStringLiteral("select * from qorva.qorva_session where name like '*BDE*%' order by n_value")});
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            QString name = q.FieldByName(QStringLiteral("name")).AsString();
            // A row named *BDE*PATH with the value X becomes the line PATH=X.
            name.remove(QStringLiteral("*BDE*"));
            text += name + QLatin1Char('=') + q.FieldByName(QStringLiteral("c_value")).AsString() + QLatin1String("\r\n");
        }
    }
    Query del({QStringLiteral("delete qorva.qorva_session where name like '*BDE*%'")});
    // Reading consumes the rows: a second call gives empty text unless they are written again.
    del.ExecSQL();
    return text;
}

sys::TDateTime DataHoraServidor()
{
    Query q({QStringLiteral("SELECT SYSDATE \"Data\" FROM DUAL")});
    q.Open();
    return q.FieldByName(QStringLiteral("Data")).AsDateTime();
}

QString UsuarioBanco()
{
    Query q({QStringLiteral("select user \"USER\" from dual")});
    q.Open();
    return q.FieldByName(QStringLiteral("USER")).AsString();
}

QVariant EmpresaAtual()
{
    Query q({QStringLiteral("select QORVA.PKG_QORVA.Get_Empresa EMPRESA from dual")});
    q.Open();
    return QVariant(qint32(q.FieldByName(QStringLiteral("EMPRESA")).AsInteger()));
}

QString NomeEmpresa(double codigo)
{
    // Returns before a query is built, so this case needs no connection.
    if (codigo <= 0)
        return QStringLiteral("<Todas>");
    Query q({QStringLiteral("select RAZAO_SOCIAL NOME from QORVA_FIS.EMPRESA WHERE Codigo_Empresa=:empresa")});
    q.ParamByName(QStringLiteral("empresa")).setAsFloat(codigo);
    q.Open();
    QString name = q.IsEmpty() ? QString() : q.FieldByName(QStringLiteral("NOME")).AsString();
    // Shifts plain a to z by hand, because QString::toUpper would raise accented letters too:
    // "São" becomes "SãO" here. With no row found the text is empty and the loop does nothing.
    for (QChar& c : name)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    return name;
}

std::optional<QImage> LogotipoEmpresa()
{
    try {
        Query q({QStringLiteral("SELECT LOGOTIPO FROM QORVA_FIS.EMPRESA"), QStringLiteral(" WHERE CODIGO_EMPRESA = QORVA.PKG_QORVA.GET_EMPRESA")});
        q.Open();
        // A missing company row and a company without a logo give the same empty result.
        if (q.IsEmpty() || q.Fields(0).IsNull())
            return std::nullopt;
        QImage img;
        // The format is fixed, so image data that does not load as BMP counts as no logo.
        if (!img.loadFromData(q.Fields(0).AsBytes(), "BMP"))
            return std::nullopt;
        return img;
    } catch (const sys::EAbort&) {
        throw; // the user stopped the wait: not a logo that cannot be read
    } catch (...) {
        return std::nullopt;
    }
}

void BuscaCampo(
    const QString& tabela, const QString& campo, const QString& campoChave, QVariant& resultado, const QVariant& valorChave, const QString& condicao)
{
    QStringList sql{QStringLiteral("SELECT ") + campo + QStringLiteral(" FROM ") + tabela + QStringLiteral(" WHERE ") + campoChave + QStringLiteral(" = :1")};
    // The brackets keep an OR inside the condition from widening the search past the key: "a = 1
    // or b = 2" still applies to rows with this key alone.
    if (!condicao.isEmpty())
        sql << QStringLiteral("AND (") + condicao + QLatin1Char(')');
    Query q(sql);
    QString key;
    bool isNumber = false;
    const double d = valorChave.toDouble(&isNumber);
    // A double 12.0 is bound as "12" and 2.5 goes through toString. Text keys skip this branch, so
    // "007" keeps its zeros. The 1e15 limit keeps the cast to qint64 in range and also turns
    // infinity away.
    if (isNumber && valorChave.typeId() != QMetaType::QString && d == std::trunc(d) && std::fabs(d) < 1e15)
        key = QString::number(qint64(d)); // a whole number gives its digits without decimals
    else
        key = valorChave.toString();
    q.ParamByName(QStringLiteral("1")).setAsString(key);
    q.Open();
    resultado = q.IsEmpty() ? QVariant() : q.Fields(0).AsVariant();
}
