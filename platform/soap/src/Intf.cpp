#include "soap/Intf.h"

namespace soap {

QString paramModeName(ParamMode mode)
{
    switch (mode) {
    case ParamMode::In:
        return QStringLiteral("in");
    case ParamMode::Var:
        return QStringLiteral("var");
    case ParamMode::Out:
        return QStringLiteral("out");
    }
    return {};
}

QUuid InterfaceDecl::guidFor(const QString& unit, const QString& name)
{
    // A fixed name space of our own for interface GUIDs; version-5 UUIDs are a hash of unit and name.
    static const QUuid space(QStringLiteral("{6b1f3c0e-9a57-4d2e-8c41-2f0d7a9e5b13}"));
    return QUuid::createUuidV5(space, unit + QLatin1Char('.') + name);
}

const OperationDecl* InterfaceDecl::operation(QStringView name) const
{
    for (const OperationDecl& op : operations)
        if (op.name.compare(name, Qt::CaseInsensitive) == 0)
            return &op;
    return nullptr;
}

} // namespace soap
