// Turning what the files say into the catalogue: each unit's types and interfaces resolved by name,
// the freight catalogue's entries taken by the units that declare them, and the registration steps
// of each unit's initialisation, in order.
#include "CatalogSyntax.h"

#include "services/Catalog.h"

#include <QHash>

#include <map>
#include <optional>

namespace services {

using namespace detail;

namespace {

QString kindWord(RawKind k)
{
    switch (k) {
    case RawKind::Complex:
        return QStringLiteral("complex");
    case RawKind::Array:
        return QStringLiteral("array");
    case RawKind::Enum:
        return QStringLiteral("enum");
    case RawKind::Class:
        return QStringLiteral("class");
    case RawKind::Element:
        return QStringLiteral("element");
    case RawKind::Alias:
        return QStringLiteral("alias");
    }
    return {};
}

// One type the unit declares, from its own file or taken from the catalogue. type stays null when
// create() could not make the object, and the later passes skip such entries. element is set only
// for a complex type, which yields two classes.
struct Declared {
    RawKind kind = RawKind::Class;
    const RawType* raw = nullptr;
    bool fromCatalogue = false;
    QString className, elementClassName, xmlName, ns;
    soap::TypeInfo* type = nullptr;
    soap::ClassInfo* element = nullptr;
};

// Turns one parsed unit into a UnitDecl in five passes that build on each other: names, type
// objects, members, interfaces, registration steps. A problem is added to the error list and the
// item concerned is skipped, so a unit comes back even when parts of it are bad. The raw unit, the
// catalogue and the error list are held by reference and must outlive the resolver.
class UnitResolver {
public:
    UnitResolver(const RawUnit& raw, const std::vector<RawType>& catalogue, QStringList& errors) : raw_(raw), cat_(catalogue), errors_(errors)
    {
        // The same XML name may occur in several namespaces, so each name maps to a list of
        // entries.
        for (size_t i = 0; i < cat_.size(); ++i)
            byXml_[cat_[i].xmlName].push_back(i);
    }

    // Meant for a single call: the finished unit is moved out, while the lookup tables stay
    // filled.
    std::unique_ptr<UnitDecl> run()
    {
        unit_ = std::make_unique<UnitDecl>();
        unit_->name = raw_.name;
        declare();
        create();
        resolveMembers();
        interfaces();
        steps();
        return std::move(unit_);
    }

private:
    void error(const Where& w, const QString& message) { errors_ << w.text() + QStringLiteral(": ") + message; }

    // Lists the unit's types in file order, with a uses entry replaced by the catalogue entries it
    // pulls in. No type objects exist yet; catIndex_ notes which catalogue entry became which
    // declaration, so that fromCatalogue() can find it later.
    void declare()
    {
        // Works on a copy because the used flags are set here while raw_ is const.
        std::vector<RawRename> renames = raw_.renames;
        for (const RawEntry& e : raw_.entries) {
            if (!e.isUses) {
                const RawType& t = raw_.types[e.typeIndex];
                Declared d;
                d.kind = t.kind;
                d.raw = &t;
                d.className = t.className;
                d.xmlName = t.xmlName;
                d.ns = t.ns;
                decls_.push_back(d);
                continue;
            }
            bool any = false;
            for (size_t i = 0; i < cat_.size(); ++i) {
                const RawType& t = cat_[i];
                // An entry without tags is taken whatever letter the uses entry names.
                if (t.hasTags && !t.tags.contains(e.letter))
                    continue;
                if (catIndex_.count(i))
                    continue; // `uses` twice with the same letter, or two letters sharing an entry
                any = true;
                Declared d;
                d.kind = t.kind;
                d.raw = &t;
                d.fromCatalogue = true;
                d.xmlName = t.xmlName;
                d.ns = t.ns;
                // A complex type gets two class names: XML name Cidade gives the type class
                // Cidade2 and the element class Cidade. A rename below replaces both.
                d.className = t.kind == RawKind::Complex ? t.xmlName + QLatin1Char('2') : t.xmlName;
                if (t.kind == RawKind::Complex)
                    d.elementClassName = t.xmlName;
                for (RawRename& r : renames)
                    if (r.kind == t.kind && r.xmlName == t.xmlName && (r.ns.isEmpty() || r.ns == t.ns)) {
                        // Without a namespace the rename could hit several entries, so it is
                        // refused unless the name occurs once for this kind. With a namespace
                        // given, only the entry in that namespace is renamed.
                        if (r.ns.isEmpty() && countCatalogue(t.kind, t.xmlName) > 1) {
                            error(r.where, QStringLiteral("rename of \"%1\" needs its namespace in brackets").arg(r.xmlName));
                            continue;
                        }
                        d.className = r.typeClass;
                        if (t.kind == RawKind::Complex)
                            d.elementClassName = r.elementClass;
                        r.used = true;
                    }
                // Taken before the push_back, so the size is the index d is about to get.
                catIndex_[i] = decls_.size();
                decls_.push_back(d);
            }
            if (!any)
                error(e.where, QStringLiteral("no catalogue entry is tagged %1").arg(e.letter));
        }
        for (const RawRename& r : renames)
            if (!r.used)
                error(r.where, QStringLiteral("rename of %1 \"%2\" matches no entry this unit uses").arg(kindWord(r.kind), r.xmlName));
    }

    // Counts over all namespaces and the whole catalogue, including entries this unit does not
    // use.
    int countCatalogue(RawKind kind, const QString& xmlName) const
    {
        int n = 0;
        for (const RawType& t : cat_)
            n += t.kind == kind && t.xmlName == xmlName;
        return n;
    }

    // Reserves a class name within this unit, or reports why it cannot be had. The names are kept
    // per resolver, so two units may declare the same class name. The place of the first claim is
    // stored to be quoted when a second one is refused.
    bool claim(const QString& className, const Where& where)
    {
        if (className.isEmpty()) {
            error(where, QStringLiteral("empty class name"));
            return false;
        }
        if (soap::findBuiltinType(className)) {
            error(where, QStringLiteral("class name %1 is a built-in type").arg(className));
            return false;
        }
        const auto it = origin_.constFind(className);
        if (it != origin_.constEnd()) {
            error(where, QStringLiteral("class name %1 already taken in unit %2 (%3); rename one of them").arg(className, raw_.name, *it));
            return false;
        }
        origin_.insert(className, where.text());
        return true;
    }

    // Hands the type to the unit and makes it findable by class name. The returned pointer stays
    // valid while the vector grows, since only the owning pointers move and not the objects.
    template <class T>
    T* own(std::unique_ptr<T> t)
    {
        T* raw = t.get();
        unit_->types.push_back(std::move(t));
        byName_.insert(raw->name(), raw);
        return raw;
    }

    // Makes the type objects, still without members or item types. As all objects exist before
    // resolveMembers() runs, members and items may refer to types declared further down, or to
    // each other in a circle; only a parent has to come first.
    void create()
    {
        for (Declared& d : decls_) {
            const RawType& t = *d.raw;
            const Where& w = t.where;
            switch (d.kind) {
            case RawKind::Class:
            case RawKind::Element: {
                const soap::ClassInfo* parent = &soap::ClassInfo::remotable();
                if (!t.parent.isEmpty()) {
                    // byName_ holds just the types made so far, so a parent declared further down
                    // is not found and this type is skipped.
                    const soap::TypeInfo* p = byName_.value(t.parent);
                    if (!p || p->kind() != soap::TypeKind::Class) {
                        error(w, QStringLiteral("%1 must name a class declared above").arg(t.parent));
                        continue;
                    }
                    parent = static_cast<const soap::ClassInfo*>(p);
                    // An element carries the XML name and namespace of its parent, in place of
                    // those declare() copied from the entry.
                    if (d.kind == RawKind::Element) {
                        d.xmlName = xml_.value(p).second;
                        d.ns = xml_.value(p).first;
                    }
                }
                if (!claim(d.className, w))
                    continue;
                d.type = own(std::make_unique<soap::ClassInfo>(d.className, raw_.name, parent));
                break;
            }
            case RawKind::Complex:
                // Both names must be free, otherwise neither class is made.
                if (claim(d.className, w) && claim(d.elementClassName, w)) {
                    auto* typeClass = own(std::make_unique<soap::ClassInfo>(d.className, raw_.name, &soap::ClassInfo::remotable()));
                    d.type = typeClass;
                    // The type class is the parent of the element class, and resolveMembers() adds
                    // the members to the type class alone.
                    d.element = own(std::make_unique<soap::ClassInfo>(d.elementClassName, raw_.name, typeClass));
                    xml_.insert(d.element, {d.ns, d.xmlName});
                }
                break;
            case RawKind::Array:
                if (claim(d.className, w))
                    d.type = own(std::make_unique<soap::ArrayInfo>(d.className, raw_.name));
                break;
            case RawKind::Enum:
                if (claim(d.className, w))
                    d.type = own(std::make_unique<soap::EnumInfo>(d.className, raw_.name, t.values));
                break;
            case RawKind::Alias: {
                const soap::ScalarType* base = soap::findBuiltinType(t.aliasBase);
                if (!base || (base->scalar() != soap::ScalarKind::String && base->scalar() != soap::ScalarKind::WideString)) {
                    error(w, QStringLiteral("a string type is an alias of string or WideString"));
                    continue;
                }
                if (claim(d.className, w))
                    d.type = own(std::make_unique<soap::AliasInfo>(d.className, raw_.name, *base));
                break;
            }
            }
            // Runs after the switch because an element may have changed its name and namespace
            // there. autoRegister() later reads namespaces and item names from this table.
            if (d.type)
                xml_.insert(d.type, {d.ns, d.xmlName});
        }
    }

    // Resolves a type by class name, as unit files write it. An unknown name is reported and gives
    // null, which the callers must allow for.
    const soap::TypeInfo* local(const QString& name, const Where& w)
    {
        // Built-in types may go first without hiding anything, since claim() refuses their names
        // to the unit's own types.
        if (const soap::ScalarType* b = soap::findBuiltinType(name))
            return b;
        if (const soap::TypeInfo* t = byName_.value(name))
            return t;
        error(w, QStringLiteral("unknown type %1 in unit %2").arg(name, raw_.name));
        return nullptr;
    }

    // A catalogue reference by XML name, seen from an entry in namespace contextNs.
    const soap::TypeInfo* fromCatalogue(const TypeRef& ref, const QString& contextNs, bool preferContext, const Where& w)
    {
        // A reference with a namespace skips the built-in types, so it can reach a catalogue entry
        // that shares a name with one.
        if (!ref.hasNs)
            if (const soap::ScalarType* b = soap::findBuiltinType(ref.name))
                return b;
        std::vector<size_t> matches;
        const auto named = byXml_.constFind(ref.name);
        if (named != byXml_.constEnd())
            for (size_t i : *named)
                if (!ref.hasNs || cat_[i].ns == ref.ns)
                    matches.push_back(i);
        // With preferContext, several matches are settled by the namespace of the referring entry.
        // If an item name exists in namespaces A and B and the array is in B, the entry in B is
        // taken. It must be the only match there, otherwise the reference stays ambiguous.
        if (matches.size() > 1 && preferContext && !ref.hasNs) {
            std::vector<size_t> same;
            for (size_t i : matches)
                if (cat_[i].ns == contextNs)
                    same.push_back(i);
            if (same.size() == 1)
                matches = same;
        }
        if (matches.empty()) {
            error(w, QStringLiteral("no catalogue entry \"%1\"%2").arg(ref.name, ref.hasNs ? QStringLiteral(" in ") + ref.ns : QString()));
            return nullptr;
        }
        if (matches.size() > 1) {
            error(w, QStringLiteral("\"%1\" is ambiguous (%2 namespaces); add the namespace path in brackets").arg(ref.name).arg(matches.size()));
            return nullptr;
        }
        // Finding the entry in the catalogue is not enough: this unit must have taken it through a
        // uses letter, as it can only link to type objects of its own.
        const auto it = catIndex_.find(matches.front());
        if (it == catIndex_.end()) {
            error(w,
                QStringLiteral("unit %1 uses \"%2\" (%3) but does not declare it; add the unit's letter to its entry")
                    .arg(raw_.name, ref.name, cat_[matches.front()].where.text()));
            return nullptr;
        }
        // For a complex entry this is the type class, not the element class. It is null when
        // create() could not make the type; that was reported there, so the callers skip it
        // silently.
        return decls_[it->second].type;
    }

    // Links the type objects to each other: members for classes and complex types, item types for
    // arrays. The other kinds need nothing here.
    void resolveMembers()
    {
        for (Declared& d : decls_) {
            if (!d.type)
                continue;
            const RawType& t = *d.raw;
            const Where& w = t.where;
            if (d.kind == RawKind::Class || d.kind == RawKind::Complex) {
                auto* cls = static_cast<soap::ClassInfo*>(d.type);
                for (const RawMember& m : t.members) {
                    // Catalogue entries refer to types by XML name, unit files by class name.
                    // Members pass false for preferContext, so a name found in two namespaces
                    // needs its namespace spelled out.
                    const soap::TypeInfo* mt = d.fromCatalogue ? fromCatalogue(m.type, t.ns, false, w) : local(m.type.name, w);
                    if (!mt)
                        continue;
                    if (mt->kind() == soap::TypeKind::Class && static_cast<const soap::ClassInfo*>(mt) == &soap::ClassInfo::remotable()) {
                        error(w, QStringLiteral("%1.%2: TRemotable is no member type").arg(cls->name(), m.name));
                        continue;
                    }
                    // Reported only; the member itself is still added below.
                    if (!m.item.isEmpty() && mt->kind() != soap::TypeKind::Array)
                        error(w, QStringLiteral("%1.%2: an item name is for array members only").arg(cls->name(), m.name));
                    // A repeated member name comes back from addProperty as std::logic_error.
                    // Catching it inside the loop lets the remaining members be added.
                    try {
                        cls->addProperty(m.name, *mt, m.options);
                    } catch (const std::logic_error&) {
                        error(w, QStringLiteral("%1.%2 declared twice").arg(cls->name(), m.name));
                    }
                }
            } else if (d.kind == RawKind::Array) {
                const soap::TypeInfo* item = nullptr;
                if (!d.fromCatalogue) {
                    item = local(t.item.name, w);
                } else if (t.hasItem) {
                    item = fromCatalogue(t.item, t.ns, true, w);
                } else if (t.xmlName.startsWith(QLatin1String("ArrayOf"))) {
                    // Drops the seven letters of "ArrayOf" and looks up the rest: ArrayOfCidade
                    // has items of type Cidade, looked for among the built-in types first and
                    // then, by preference, in the array's own namespace.
                    item = fromCatalogue(TypeRef{t.xmlName.mid(7), {}, false}, t.ns, true, w);
                } else {
                    error(w, QStringLiteral("array \"%1\" needs 'of <item type>'").arg(t.xmlName));
                }
                // After a failure the array stays without an item type; autoRegister() then writes
                // an empty item name.
                if (item && item->kind() == soap::TypeKind::Array)
                    error(w, QStringLiteral("arrays of arrays are not supported"));
                else if (item)
                    static_cast<soap::ArrayInfo*>(d.type)->setItem(*item);
            }
        }
    }

    // Builds the interface declarations from the parsed ones. intfs_ gets one pointer for each raw
    // interface in the same order, which steps() relies on to pair them by index.
    void interfaces()
    {
        for (const RawInterface& ri : raw_.interfaces) {
            auto intf = std::make_unique<soap::InterfaceDecl>();
            intf->name = ri.name;
            intf->unit = raw_.name;
            intf->guid = soap::InterfaceDecl::guidFor(raw_.name, ri.name);
            for (const RawOp& ro : ri.ops) {
                soap::OperationDecl op;
                op.name = ro.name;
                // A parameter of unknown type is kept with a null type, so the others keep their
                // positions in the signature.
                for (const RawParam& rp : ro.params)
                    op.params.push_back(soap::ParamDecl{rp.name, rp.mode, local(rp.type.name, ro.where), rp.nillable});
                // An unknown result type leaves result null, and autoRegister() then treats the
                // operation as having none.
                if (ro.hasResult)
                    op.result = local(ro.result.name, ro.where);
                intf->operations.push_back(std::move(op));
            }
            // Taken before the move; the object stays where it is, now owned by the unit.
            intfs_.push_back(intf.get());
            unit_->interfaces.push_back(std::move(intf));
        }
    }

    // Gives an empty namespace for built-in types, which create() never enters in xml_.
    QString xmlNs(const soap::TypeInfo* t) const { return xml_.value(t).first; }
    QString xmlName(const soap::TypeInfo* t) const
    {
        // Built-in scalars have no entry in xml_ and supply their XML name themselves.
        if (t->kind() == soap::TypeKind::Scalar)
            return static_cast<const soap::ScalarType*>(t)->xmlName();
        return xml_.value(t).second;
    }

    // Takes its argument by value, so a caller can go on changing its own copy, as steps() does
    // for the interface steps.
    void step(RegistrationStep s) { unit_->steps.push_back(std::move(s)); }

    // Derives the method and parameter steps of a whole interface from its signatures. Each
    // operation gives a MethodInfo step, then ParamInfo steps for the parameters that need one,
    // then one for the result. An operation Busca with one string parameter and a result gives
    // three steps, the last for BuscaResult.
    void autoRegister(const soap::InterfaceDecl& intf, const RawReg& reg)
    {
        using soap::TypeKind;
        for (const soap::OperationDecl& op : intf.operations) {
            RegistrationStep m;
            m.kind = RegistrationStep::MethodInfo;
            m.intf = &intf;
            m.method = op.name;
            m.text = soap::makeAttributeText({{QStringLiteral("ReturnName"), op.name + QStringLiteral("Result")}});
            m.options = soap::IS_OPTN | soap::IS_NLBL;
            step(m);
            for (const soap::ParamDecl& p : op.params) {
                // The unknown type was already reported by local(), so the parameter just gets no
                // step.
                if (!p.type)
                    continue;
                RegistrationStep s;
                s.kind = RegistrationStep::ParamInfo;
                s.intf = &intf;
                s.method = op.name;
                s.param = p.name;
                const soap::TypeInfo& t = *p.type;
                const bool textual = t.scalar() == soap::ScalarKind::String || t.scalar() == soap::ScalarKind::WideString;
                if (t.kind() == TypeKind::Class) {
                    s.text = soap::makeAttributeText({{QStringLiteral("Namespace"), xmlNs(&t)}});
                    s.options = soap::IS_NLBL;
                } else if (t.kind() == TypeKind::Array) {
                    const auto& a = static_cast<const soap::ArrayInfo&>(t);
                    // An array that holds bytes is registered without an item name and without the
                    // nillable flag, unlike other arrays.
                    if (a.holdsBytes()) {
                        s.text = soap::makeAttributeText({{QStringLiteral("Namespace"), xmlNs(&t)}});
                        s.options = 0;
                    } else {
                        s.text = soap::makeAttributeText(
                            {{QStringLiteral("Namespace"), xmlNs(&t)}, {QStringLiteral("ArrayItemName"), a.item() ? xmlName(a.item()) : QString()}});
                        s.options = soap::IS_NLBL;
                    }
                } else if (t.kind() == TypeKind::Enum) {
                    s.text = soap::makeAttributeText({{QStringLiteral("Namespace"), xmlNs(&t)}});
                    s.options = 0;
                } else if (textual) {
                    // Text parameters are nillable even when the declaration does not say so;
                    // other simple types must be marked.
                    s.options = soap::IS_NLBL;
                } else if (p.nillable) {
                    s.options = soap::IS_NLBL;
                } else {
                    // A simple type that is neither text nor marked nillable gets no step at all.
                    continue;
                }
                step(s);
            }
            if (op.result) {
                RegistrationStep r;
                r.kind = RegistrationStep::ParamInfo;
                r.intf = &intf;
                r.method = op.name;
                r.param = op.name + QStringLiteral("Result");
                // The result takes the namespace of the registration entry, not that of its own
                // type, and is nillable whatever that type is.
                r.text = soap::makeAttributeText({{QStringLiteral("Namespace"), reg.ns}});
                r.options = soap::IS_NLBL;
                step(r);
            }
        }
    }

    // Writes the steps in the order registerUnit() replays them: first all interfaces, then their
    // methods and parameters, then arrays, enums and aliases, and classes last. It has to run
    // after the other passes because it reads the finished signatures and XML names.
    void steps()
    {
        for (size_t i = 0; i < raw_.interfaces.size(); ++i) {
            const RawInterface& ri = raw_.interfaces[i];
            // One step object is changed and added up to three times. The later steps still carry
            // the namespace and encoding of the first, which registerUnit() does not read for
            // their kinds.
            RegistrationStep s;
            s.intf = intfs_[i];
            s.kind = RegistrationStep::Interface;
            s.namespaceURI = ri.ns;
            s.encoding = ri.encoding;
            step(s);
            s.kind = RegistrationStep::DefaultSOAPAction;
            s.text = ri.soapAction;
            step(s);
            // Any other style gets no InvokeOptions step.
            if (ri.style == QLatin1String("document")) {
                s.kind = RegistrationStep::InvokeOptions;
                s.option = soap::ioDocument;
                step(s);
            }
        }
        for (size_t i = 0; i < raw_.interfaces.size(); ++i) {
            const RawInterface& ri = raw_.interfaces[i];
            const soap::InterfaceDecl& intf = *intfs_[i];
            for (const RawReg& reg : ri.regs) {
                if (reg.kind == RawReg::Auto) {
                    autoRegister(intf, reg);
                    continue;
                }
                // Explicit entries name their operation as text and need this check; an automatic
                // entry takes the names from the interface itself.
                if (!intf.operation(reg.op)) {
                    error(reg.where, QStringLiteral("%1 has no operation %2").arg(intf.name, reg.op));
                    continue;
                }
                RegistrationStep s;
                s.intf = &intf;
                s.method = reg.op;
                s.externalName = reg.external;
                s.options = reg.options;
                if (reg.kind == RawReg::Method) {
                    s.kind = RegistrationStep::MethodInfo;
                    s.text = soap::makeAttributeText({{QStringLiteral("ReturnName"), reg.returnName}});
                } else {
                    s.kind = RegistrationStep::ParamInfo;
                    s.param = reg.param;
                    s.text = soap::makeAttributeText({{QStringLiteral("Namespace"), reg.ns}, {QStringLiteral("ArrayItemName"), reg.itemName}});
                }
                step(s);
            }
        }
        auto entry = [&](RegistrationStep::Kind kind, const soap::TypeInfo* t, const QString& ns, const QString& xml) {
            RegistrationStep s;
            s.kind = kind;
            s.type = t;
            s.namespaceURI = ns;
            s.internalName = t->name();
            // The external name is given only where it differs: class Cidade2 with XML name Cidade
            // passes Cidade, while class Cidade passes an empty string.
            s.externalName = xml == t->name() ? QString() : xml;
            step(s);
        };
        for (const Declared& d : decls_)
            if (d.type && (d.kind == RawKind::Array || d.kind == RawKind::Enum || d.kind == RawKind::Alias))
                entry(RegistrationStep::XSInfo, d.type, d.ns, d.xmlName);
        for (const Declared& d : decls_) {
            if (!d.type || !(d.kind == RawKind::Class || d.kind == RawKind::Element || d.kind == RawKind::Complex))
                continue;
            // For a complex type Cidade without a rename this adds Cidade2 with external name
            // Cidade, then the item names of its array members, then the element class Cidade with
            // no external name.
            entry(RegistrationStep::XSClass, d.type, d.ns, d.xmlName);
            for (const RawMember& m : d.raw->members)
                if (!m.item.isEmpty()) {
                    RegistrationStep s;
                    s.kind = RegistrationStep::ExternalPropName;
                    s.type = d.type;
                    s.param = m.name;
                    s.text = soap::makeAttributeText({{QStringLiteral("ArrayItemName"), m.item}});
                    step(s);
                }
            if (d.element)
                entry(RegistrationStep::XSClass, d.element, d.ns, d.xmlName);
        }
    }

    const RawUnit& raw_;
    // Declared::raw points into this vector and into raw_.types, so neither may change while the
    // resolver runs.
    const std::vector<RawType>& cat_;
    QStringList& errors_;
    std::unique_ptr<UnitDecl> unit_;
    // catIndex_ stores positions in this list, so entries may be appended but not removed or
    // reordered.
    std::vector<Declared> decls_;
    std::map<size_t, size_t> catIndex_; // catalogue entry -> index in decls_
    QHash<QString, std::vector<size_t>> byXml_; // XML name -> catalogue entries
    QHash<QString, QString> origin_; // class name -> where declared
    // Class name -> type, for this unit alone; filled by own() as the types are made.
    QHash<QString, const soap::TypeInfo*> byName_;
    QHash<const soap::TypeInfo*, std::pair<QString, QString>> xml_; // namespace, XML name
    std::vector<const soap::InterfaceDecl*> intfs_;
};

// Strips folders and the last extension: "freight/Abc.cat" gives Abc and "a.b.svc" gives a.b. A
// dot in first place is not taken as the start of an extension.
QString baseName(const QString& file)
{
    QString n = file.section(QLatin1Char('/'), -1);
    const qsizetype dot = n.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? n.left(dot) : n;
}

} // namespace

// Reads all catalogue files first, because every unit is resolved against the complete list, and
// then the units in unit order. A statement that fails to parse is reported with its file and line
// and skipped, and reading goes on with the next one.
Catalog parseCatalog(
    const QStringList& unitOrder, const std::vector<CatalogSource>& unitFiles, const std::vector<CatalogSource>& catalogueFiles, const NamespaceRoots& roots)
{
    Catalog result;
    QStringList& errors = result.errors;

    // Must not grow once units are being resolved: the resolvers keep pointers to its entries.
    std::vector<RawType> catalogue;
    for (const CatalogSource& src : catalogueFiles) {
        // Passed to each statement of one file; a new file starts with an empty namespace.
        QString ns;
        for (const Statement& st : splitStatements(src, errors)) {
            Cursor c(st, roots);
            try {
                parseCatalogueStatement(c, catalogue, ns);
            } catch (const ParseError& e) {
                errors << QStringLiteral("%1:%2: %3").arg(st.file).arg(st.line).arg(e.message);
            }
        }
    }

    // Points into unitFiles. If two files share a base name, the later one is used.
    std::map<QString, const CatalogSource*> byUnit;
    for (const CatalogSource& src : unitFiles) {
        const QString name = baseName(src.name);
        if (!unitOrder.contains(name))
            errors << QStringLiteral("%1: %2 is not in the unit list").arg(src.name, name);
        else
            byUnit[name] = &src;
    }

    for (const QString& unitName : unitOrder) {
        const auto it = byUnit.find(unitName);
        if (it == byUnit.end()) {
            // Such a unit is absent from the result, so Catalog::unit() gives null for it.
            errors << QStringLiteral("unit %1 has no file").arg(unitName);
            continue;
        }
        const CatalogSource& src = *it->second;
        RawUnit raw;
        raw.name = unitName;
        raw.file = src.name;
        QString ns;
        bool first = true;
        for (const Statement& st : splitStatements(src, errors)) {
            Cursor c(st, roots);
            try {
                if (first) {
                    // Cleared before the checks, so a wrong opening statement is reported once and
                    // the following ones are still read as the unit's contents.
                    first = false;
                    if (!c.acceptWord("unit"))
                        c.fail(QStringLiteral("a unit file starts with 'unit %1'").arg(unitName));
                    const QString name = c.word(QStringLiteral("unit name"));
                    if (name != unitName)
                        c.fail(QStringLiteral("unit %1 in the file of unit %2").arg(name, unitName));
                    c.expectEnd();
                    continue;
                }
                parseUnitStatement(c, raw, ns);
            } catch (const ParseError& e) {
                errors << QStringLiteral("%1:%2: %3").arg(st.file).arg(st.line).arg(e.message);
            }
        }
        // Still set only when the file held no statements; the unit is added all the same, without
        // contents.
        if (first)
            errors << QStringLiteral("%1: empty unit file").arg(src.name);
        // raw lives only for this pass of the loop, so the UnitDecl must not keep pointers into
        // it.
        result.units.push_back(UnitResolver(raw, catalogue, errors).run());
    }
    return result;
}

} // namespace services
