// Service interfaces as declarations: what a service interface type says about itself (name,
// declaring unit, GUID, operations with their parameters and result), independent of registration.
#pragma once

#include "soap/Types.h"

#include <QString>
#include <QUuid>

#include <vector>

namespace soap {

enum class ParamMode { In, Var, Out };
QString paramModeName(ParamMode mode); // "in", "var", "out"

struct ParamDecl {
    QString name;
    ParamMode mode = ParamMode::In;
    const TypeInfo* type = nullptr;
    bool nillable = false; // the service marks the value nullable
};

struct OperationDecl {
    QString name;
    std::vector<ParamDecl> params;
    const TypeInfo* result = nullptr; // null for a procedure
};

struct InterfaceDecl {
    QString name;
    QString unit;
    QUuid guid;
    std::vector<OperationDecl> operations; // declaration order

    // The GUID of an interface, derived from unit and name so that it is the same in every build.
    static QUuid guidFor(const QString& unit, const QString& name);
    const OperationDecl* operation(QStringView name) const; // case-insensitive
};

} // namespace soap
