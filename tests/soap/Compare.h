// Comparisons shared by the XML tests: the elements of a text, and two data objects member by member.
#pragma once

#include <soap/Remotable.h>

#include <gtest/gtest.h>

#include <QStringList>
#include <QXmlStreamReader>

namespace soaptest {
using namespace soap;

// Every element of the text as "{ns}name", in document order.
inline QStringList elementNames(const QString& xml)
{
    QStringList out;
    QXmlStreamReader r(xml);
    // A malformed text ends this loop as well, since atEnd() turns true after an error; the names
    // read so far are still returned and the check below records the failure.
    while (!r.atEnd())
        if (r.readNext() == QXmlStreamReader::StartElement)
            out << QStringLiteral("{%1}%2").arg(r.namespaceUri().toString(), r.name().toString());
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    return out;
}

// Deep comparison of two data objects: class, stored flags and every stored value.
inline void expectSame(const TDataObject& a, const TDataObject& b, const QString& path = {})
{
    // Class descriptors are compared by address, so both objects must be built from the same
    // ClassInfo. An ASSERT returns from this call only: after a failure in a nested object the
    // caller goes on with its next property.
    ASSERT_EQ(&a.classInfo(), &b.classInfo()) << path.toStdString();
    for (const PropInfo& p : a.classInfo().properties()) {
        const QString where = path + QLatin1Char('/') + p.name;
        // Once the flags agree, testing a alone is enough to skip a property that neither object
        // stores.
        ASSERT_EQ(a.storedAt(p.index), b.storedAt(p.index)) << where.toStdString();
        if (!a.storedAt(p.index))
            continue;
        const TypeInfo& t = *p.type;
        // Documents count as equal when their roots and their element names match in order; texts
        // and attributes inside them are not compared.
        if (t.scalar() == ScalarKind::XmlDocument) {
            ASSERT_EQ(bool(a.documentAt(p.index)), bool(b.documentAt(p.index))) << where.toStdString();
            if (a.documentAt(p.index)) {
                EXPECT_EQ(a.documentAt(p.index)->rootName(), b.documentAt(p.index)->rootName());
                EXPECT_EQ(a.documentAt(p.index)->rootNamespace(), b.documentAt(p.index)->rootNamespace());
                EXPECT_EQ(elementNames(a.documentAt(p.index)->xml()), elementNames(b.documentAt(p.index)->xml()));
            }
        } else if (isObjectValued(t)) {
            const TRemotable* x = a.objectAt(p.index);
            const TRemotable* y = b.objectAt(p.index);
            ASSERT_EQ(x == nullptr, y == nullptr) << where.toStdString();
            if (!x)
                continue;
            // Date-times and decimals are object values but not data objects, so they must be
            // picked out before the static_cast below. A y of another type makes the reference
            // cast throw std::bad_cast.
            if (auto* dx = dynamic_cast<const TXSDateTime*>(x))
                EXPECT_TRUE(*dx == dynamic_cast<const TXSDateTime&>(*y)) << where.toStdString();
            else if (auto* nx = dynamic_cast<const TXSDecimal*>(x))
                EXPECT_EQ(nx->DecimalString(), dynamic_cast<const TXSDecimal&>(*y).DecimalString()) << where.toStdString();
            else
                expectSame(static_cast<const TDataObject&>(*x), static_cast<const TDataObject&>(*y), where);
        } else if (t.kind() == TypeKind::Array && static_cast<const ArrayInfo&>(t).holdsObjects()) {
            // The sizes must agree before the loop, which indexes b by a's size. A difference in
            // the second item's Codigo is reported under a path such as /Itens[1]/Codigo.
            ASSERT_EQ(a.objectsAt(p.index).size(), b.objectsAt(p.index).size()) << where.toStdString();
            for (size_t i = 0; i < a.objectsAt(p.index).size(); ++i) {
                const TDataObject* x = a.objectsAt(p.index)[i].get();
                const TDataObject* y = b.objectsAt(p.index)[i].get();
                ASSERT_EQ(x == nullptr, y == nullptr) << where.toStdString() << "[" << i << "]";
                if (x)
                    expectSame(*x, *y, where + QStringLiteral("[%1]").arg(i));
            }
        } else {
            EXPECT_EQ(a.valueAt(p.index), b.valueAt(p.index)) << where.toStdString();
        }
    }
}

} // namespace soaptest

using soaptest::elementNames;
using soaptest::expectSame;
