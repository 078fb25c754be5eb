// What the catalogue files say, before any name is resolved: the types, interfaces and renames of a
// unit file and the entries of the shared freight catalogue, each with the file and line it came from.
#pragma once

#include "CatalogTokens.h"

#include <soap/Intf.h>

#include <optional>
#include <vector>

namespace services::detail {

struct Where {
    QString file;
    int line = 0;
    QString text() const { return QStringLiteral("%1:%2").arg(file).arg(line); }
};

struct TypeRef {
    QString name;
    QString ns; // explicit namespace in square brackets
    bool hasNs = false;
};

enum class RawKind { Class, Element, Array, Enum, Alias, Complex };

struct RawMember {
    QString name;
    TypeRef type;
    QString item;
    std::optional<int> options;
};

struct RawType {
    RawKind kind = RawKind::Class;
    QString className; // unit files
    QString xmlName;
    QString ns;
    QString parent; // `extends` of a class, type class of an element
    std::vector<RawMember> members;
    TypeRef item;
    bool hasItem = false;
    QStringList values;
    QString aliasBase;
    QStringList tags;
    bool hasTags = false;
    Where where;
};

struct RawParam {
    QString name;
    soap::ParamMode mode = soap::ParamMode::In;
    TypeRef type;
    bool nillable = false;
};

struct RawOp {
    QString name;
    std::vector<RawParam> params;
    TypeRef result;
    bool hasResult = false;
    Where where;
};

struct RawReg {
    enum Kind { Method, Param, Auto } kind = Method;
    QString op, param, external, returnName, ns, itemName;
    int options = 0;
    Where where;
};

struct RawInterface {
    QString name, ns, encoding, soapAction;
    QString style = QStringLiteral("rpc");
    std::vector<RawOp> ops;
    std::vector<RawReg> regs;
    Where where;
};

struct RawRename {
    RawKind kind = RawKind::Complex;
    QString xmlName, ns, typeClass, elementClass;
    Where where;
    bool used = false;
};

struct RawEntry {
    bool isUses = false;
    size_t typeIndex = 0; // into RawUnit::types
    QString letter;
    Where where;
};

struct RawUnit {
    QString name;
    QString file;
    std::vector<RawType> types;
    std::vector<RawEntry> entries;
    std::vector<RawInterface> interfaces;
    std::vector<RawRename> renames;
};

// One statement of a unit file into the unit; `currentNs` is the namespace the file has set.
void parseUnitStatement(Cursor& c, RawUnit& u, QString& currentNs);
// One statement of the freight catalogue.
void parseCatalogueStatement(Cursor& c, std::vector<RawType>& out, QString& currentNs);

} // namespace services::detail
