/*
 * Turns a JSON report design into a TReportDesign, or throws sys::Exception at the first thing it
 * cannot accept, so a caller does not get a half-read design. loadDesign reads the file and hands
 * its bytes to parseDesign, which checks the syntax and passes the root object to Reader. From
 * there the reading goes from the page to the groups and then to the bands with their elements,
 * because bands and elements refer to groups by name. Fonts are inherited on the way down, and
 * many absent properties get defaults.
 */
#include "report/Design.h"

#include "sysutils/SysUtils.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cmath>

namespace report {

namespace {

// Limits of what a design may ask for. Beyond them nothing is a page any more, and the layout's counts of
// lines and pages would run past what an int holds.
constexpr double kMaxLength = 10000; // mm: positions, sizes, band heights, paper and margins
constexpr double kMinFontSize = 1; // points
constexpr double kMaxFontSize = 1000; // points
constexpr double kMaxLineWeight = 1000; // points

// Its only state is the name of the source for error messages, so the methods depend on each other
// through arguments alone. The `where` they pass along says which part of the design is being
// read.
class Reader {
public:
    explicit Reader(QString source) : source_(std::move(source)) { }

    [[noreturn]] void fail(const QString& where, const QString& what) const
    {
        // One arg() call with three texts replaces the markers in a single pass; chained calls
        // would take a %1 inside a name from the design for a marker.
        throw sys::Exception(QStringLiteral("Report design %1: %2: %3").arg(source_, where, what));
    }

    // Unknown keys are refused: a misspelt property would otherwise be silently ignored.
    void checkKeys(const QJsonObject& o, const QString& where, std::initializer_list<const char*> allowed) const
    {
        for (auto it = o.begin(); it != o.end(); ++it) {
            bool ok = false;
            // The match is case-sensitive, unlike that of the values in choice(): "autosize" is
            // refused where "autoSize" is allowed.
            for (const char* a : allowed)
                ok = ok || it.key() == QLatin1String(a);
            if (!ok)
                fail(where, QStringLiteral("unknown property \"%1\"").arg(it.key()));
        }
    }

    double number(const QJsonObject& o, const char* key, double def, const QString& where) const
    {
        const QJsonValue v = o.value(QLatin1String(key));
        // Only an absent key gives the default. A JSON null is not undefined, so "x": null fails
        // below, as does "x": "12", since texts are not converted.
        if (v.isUndefined())
            return def;
        if (!v.isDouble() || !std::isfinite(v.toDouble()))
            fail(where, QStringLiteral("\"%1\" must be a number").arg(QLatin1String(key)));
        return v.toDouble();
    }

    // A number within [min, max], in the unit named.
    double bounded(const QJsonObject& o, const char* key, double def, double min, double max, const char* unit, const QString& where) const
    {
        // The default passes through the range check as well, so it has to lie within the limits
        // itself. Both ends are allowed: a font size of 1 is accepted, 0.5 is refused.
        const double v = number(o, key, def, where);
        if (v < min || v > max)
            fail(where,
                QStringLiteral("\"%1\" must be from %2 to %3 %4").arg(QLatin1String(key), QString::number(min), QString::number(max), QLatin1String(unit)));
        return v;
    }

    // Negative lengths pass here because an element's x and y may be negative; callers that read a
    // size or a margin check the sign themselves.
    double length(const QJsonObject& o, const char* key, double def, const QString& where) const
    {
        return bounded(o, key, def, -kMaxLength, kMaxLength, "mm", where);
    }

    bool boolean(const QJsonObject& o, const char* key, bool def, const QString& where) const
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return def;
        if (!v.isBool())
            fail(where, QStringLiteral("\"%1\" must be true or false").arg(QLatin1String(key)));
        return v.toBool();
    }

    QString string(const QJsonObject& o, const char* key, const QString& def, const QString& where) const
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return def;
        if (!v.isString())
            fail(where, QStringLiteral("\"%1\" must be a text").arg(QLatin1String(key)));
        return v.toString();
    }

    // An empty text counts as absent, so "color": "" gives the default. The default is returned
    // unchecked and may be an invalid QColor, as it is for an element's background.
    QColor color(const QJsonObject& o, const char* key, const QColor& def, const QString& where) const
    {
        const QString s = string(o, key, QString(), where);
        if (s.isEmpty())
            return def;
        QColor c(s);
        if (!c.isValid())
            fail(where, QStringLiteral("\"%1\" is not a colour").arg(s));
        return c;
    }

    // `base` is a copy that the given properties overwrite one by one, which makes fonts inherit
    // from report to band to element. With size 12 in the report, bold in the band and size 14 in
    // the element, the element gets bold at 14 points.
    TFontSpec font(const QJsonValue& v, TFontSpec base, const QString& where) const
    {
        if (v.isUndefined())
            return base;
        if (!v.isObject())
            fail(where, QStringLiteral("\"font\" must be an object"));
        const QJsonObject o = v.toObject();
        checkKeys(o, where + QStringLiteral(" font"), {"family", "size", "bold", "italic", "underline", "color"});
        base.family = string(o, "family", base.family, where);
        base.size = bounded(o, "size", base.size, kMinFontSize, kMaxFontSize, "points", where);
        base.bold = boolean(o, "bold", base.bold, where);
        base.italic = boolean(o, "italic", base.italic, where);
        base.underline = boolean(o, "underline", base.underline, where);
        base.color = color(o, "color", base.color, where);
        return base;
    }

    // Matches the text against the names without regard to case and gives the value paired with
    // the match. Two names may share a value, as "center" and "centre" do. An absent or empty text
    // gives `def`; an unknown one throws.
    template <typename E>
    E choice(const QJsonObject& o, const char* key, E def, std::initializer_list<std::pair<const char*, E>> names, const QString& where) const
    {
        const QString s = string(o, key, QString(), where);
        if (s.isEmpty())
            return def;
        for (const auto& [n, e] : names)
            if (s.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
                return e;
        fail(where, QStringLiteral("\"%1\" is not a valid %2").arg(s, QLatin1String(key)));
    }

    // Settles the paper size first, then the orientation and the margins, since the last check
    // needs all three. Without a "page" the defaults of TPageSetup are returned as they are.
    TPageSetup page(const QJsonValue& v) const
    {
        TPageSetup p;
        if (v.isUndefined())
            return p;
        const QString where = QStringLiteral("page");
        if (!v.isObject())
            fail(where, QStringLiteral("must be an object"));
        const QJsonObject o = v.toObject();
        checkKeys(o, where, {"paper", "orientation", "width", "height", "margins"});
        p.paper = string(o, "paper", p.paper, where);
        struct Paper {
            const char* name;
            double w, h;
        };
        // Millimetres, width before height, in portrait orientation.
        static const Paper papers[] = {{"A3", 297, 420}, {"A4", 210, 297}, {"A5", 148, 210}, {"Letter", 215.9, 279.4}, {"Legal", 215.9, 355.6}};
        bool known = false;
        for (const Paper& pp : papers)
            if (p.paper.compare(QLatin1String(pp.name), Qt::CaseInsensitive) == 0) {
                p.paper = QLatin1String(pp.name);
                p.width = pp.w;
                p.height = pp.h;
                known = true;
            }
        if (!known) {
            if (p.paper.compare(QLatin1String("Custom"), Qt::CaseInsensitive) != 0)
                fail(where, QStringLiteral("unknown paper \"%1\"").arg(p.paper));
            p.paper = QStringLiteral("Custom");
            // Only a custom paper reads its width and height. Their default of 0 makes a missing
            // one fail the check that follows.
            p.width = length(o, "width", 0, where);
            p.height = length(o, "height", 0, where);
            if (p.width <= 0 || p.height <= 0)
                fail(where, QStringLiteral("a custom paper needs a positive width and height"));
        }
        p.landscape = choice(o, "orientation", false, {{"portrait", false}, {"landscape", true}}, where);
        // Only the named papers are turned: A4 in landscape becomes 297 by 210. A custom paper
        // keeps the width and height it states, whatever the orientation.
        if (known && p.landscape)
            std::swap(p.width, p.height);
        const QJsonValue m = o.value(QLatin1String("margins"));
        // One number sets all four margins. An object changes only the sides it names, so {"left":
        // 20} leaves the other three at the defaults of TPageSetup.
        if (m.isDouble()) {
            p.marginLeft = p.marginTop = p.marginRight = p.marginBottom = length(o, "margins", 0, where);
        } else if (m.isObject()) {
            const QJsonObject mo = m.toObject();
            checkKeys(mo, QStringLiteral("page margins"), {"left", "top", "right", "bottom"});
            p.marginLeft = length(mo, "left", p.marginLeft, where);
            p.marginTop = length(mo, "top", p.marginTop, where);
            p.marginRight = length(mo, "right", p.marginRight, where);
            p.marginBottom = length(mo, "bottom", p.marginBottom, where);
        } else if (!m.isUndefined()) {
            fail(where, QStringLiteral("\"margins\" must be a number or an object"));
        }
        if (p.marginLeft < 0 || p.marginTop < 0 || p.marginRight < 0 || p.marginBottom < 0 || p.printableWidth() <= 0 || p.printableHeight() <= 0)
            fail(where, QStringLiteral("the margins leave no printable area"));
        return p;
    }

    // The properties are read and checked whatever the element's type, so a label with a "weight"
    // of -1 is refused just as a line would be.
    TElementDesign element(const QJsonObject& o, const TFontSpec& bandFont, const QString& bandName) const
    {
        TElementDesign e;
        const QString band = QStringLiteral("band %1").arg(bandName.isEmpty() ? QStringLiteral("(unnamed)") : bandName);
        e.name = string(o, "name", QString(), band);
        const QString where = QStringLiteral("%1, element %2").arg(band, e.name.isEmpty() ? QStringLiteral("(unnamed)") : e.name);
        checkKeys(o, where,
            {"type", "name", "x", "y", "w", "h", "font", "align", "background", "visible", "autoSize", "wordWrap", "stretch", "caption", "field", "format",
                "function", "reset", "variable", "picture", "keepAspect", "weight", "position", "color"});
        // "sum" is another name for "calc"; the calculation itself comes from "function". The
        // Label default does not get out for an element without a type, since the check below
        // throws.
        e.kind = choice(o, "type", TElementKind::Label,
            {{"label", TElementKind::Label}, {"dbText", TElementKind::DBText}, {"memo", TElementKind::Memo}, {"dbMemo", TElementKind::DBMemo},
                {"calc", TElementKind::Calc}, {"sum", TElementKind::Calc}, {"systemVariable", TElementKind::SystemVariable}, {"image", TElementKind::Image},
                {"line", TElementKind::Line}},
            where);
        if (!o.contains(QLatin1String("type")))
            fail(where, QStringLiteral("\"type\" is missing"));
        e.x = length(o, "x", 0, where);
        e.y = length(o, "y", 0, where);
        e.w = length(o, "w", 0, where);
        e.h = length(o, "h", 0, where);
        if (e.w < 0 || e.h < 0)
            fail(where, QStringLiteral("negative size"));
        e.font = font(o.value(QLatin1String("font")), bandFont, where);
        e.align = choice(o, "align", TTextAlign::Left,
            {{"left", TTextAlign::Left}, {"center", TTextAlign::Center}, {"centre", TTextAlign::Center}, {"right", TTextAlign::Right}}, where);
        e.background = color(o, "background", QColor(), where);
        e.visible = boolean(o, "visible", true, where);
        e.autoSize = boolean(o, "autoSize", false, where);
        e.wordWrap = boolean(o, "wordWrap", false, where);
        e.stretch = boolean(o, "stretch", false, where);
        e.caption = string(o, "caption", QString(), where);
        e.field = string(o, "field", QString(), where);
        e.format = string(o, "format", QString(), where);
        e.function = choice(o, "function", TCalcFunction::Sum, {{"sum", TCalcFunction::Sum}, {"count", TCalcFunction::Count}}, where);
        // Leaving "reset" out and writing "report" come to the same: an empty resetGroup, which
        // design() does not look up among the groups. A group called "report" therefore cannot be
        // named here.
        e.resetGroup = string(o, "reset", QString(), where);
        if (e.resetGroup.compare(QLatin1String("report"), Qt::CaseInsensitive) == 0)
            e.resetGroup.clear();
        e.variable = choice(o, "variable", TSystemVariable::PageNo,
            {{"pageNo", TSystemVariable::PageNo}, {"printDateTime", TSystemVariable::PrintDateTime}, {"date", TSystemVariable::Date},
                {"time", TSystemVariable::Time}},
            where);
        e.picture = string(o, "picture", QString(), where);
        e.keepAspect = boolean(o, "keepAspect", false, where);
        e.weight = bounded(o, "weight", 0.75, 0, kMaxLineWeight, "points", where);
        e.linePosition = choice(o, "position", TLinePosition::Top,
            {{"top", TLinePosition::Top}, {"bottom", TLinePosition::Bottom}, {"left", TLinePosition::Left}, {"right", TLinePosition::Right}}, where);
        e.lineColor = color(o, "color", Qt::black, where);
        // A "position" in the design wins over this, even "top", which is why the key is looked up
        // and not the value compared.
        if (e.kind == TElementKind::Line && !o.contains(QLatin1String("position")) && e.w == 0 && e.h > 0)
            e.linePosition = TLinePosition::Left; // a box with only a height is a vertical line
        // A count needs no field, so a calc element with "function": "count" passes without one.
        // With "function" left out the default is a sum, and the missing field is refused.
        const bool needsField = e.kind == TElementKind::DBText || e.kind == TElementKind::DBMemo || e.kind == TElementKind::Calc;
        if (needsField && e.field.isEmpty() && !(e.kind == TElementKind::Calc && e.function == TCalcFunction::Count))
            fail(where, QStringLiteral("\"field\" is missing"));
        return e;
    }

    TReportDesign design(const QJsonObject& root) const
    {
        checkKeys(root, QStringLiteral("report"), {"name", "documentName", "page", "font", "groups", "bands"});
        TReportDesign d;
        const QString where = QStringLiteral("report");
        d.name = string(root, "name", QString(), where);
        d.documentName = string(root, "documentName", d.documentName, where);
        d.page = page(root.value(QLatin1String("page")));
        const TFontSpec reportFont = font(root.value(QLatin1String("font")), TFontSpec(), where);

        // Names are kept in lower case, so "Customer" and "customer" are duplicates, and bands and
        // elements may refer to a group in either spelling.
        QSet<QString> groupNames;
        for (const QJsonValue& gv : root.value(QLatin1String("groups")).toArray()) {
            const QJsonObject g = gv.toObject();
            TGroupDesign gd;
            gd.name = string(g, "name", QString(), QStringLiteral("group"));
            const QString gwhere = QStringLiteral("group %1").arg(gd.name);
            checkKeys(g, gwhere, {"name", "field", "keepTogether"});
            gd.field = string(g, "field", QString(), gwhere);
            gd.keepTogether = boolean(g, "keepTogether", false, gwhere);
            if (gd.name.isEmpty() || gd.field.isEmpty())
                fail(gwhere, QStringLiteral("a group needs a name and a field"));
            if (groupNames.contains(gd.name.toLower()))
                fail(gwhere, QStringLiteral("duplicate group name"));
            groupNames.insert(gd.name.toLower());
            d.groups.push_back(gd);
        }

        // Bands and elements share this one set, so an element cannot take the name of a band or
        // of an element in another band. Group names are apart from it, and unnamed bands and
        // elements are not entered, so there may be several of them.
        QSet<QString> names;
        for (const QJsonValue& bv : root.value(QLatin1String("bands")).toArray()) {
            if (!bv.isObject())
                fail(QStringLiteral("bands"), QStringLiteral("every band must be an object"));
            const QJsonObject b = bv.toObject();
            TBandDesign bd;
            bd.name = string(b, "name", QString(), QStringLiteral("band"));
            const QString bwhere = QStringLiteral("band %1").arg(bd.name.isEmpty() ? QStringLiteral("(unnamed)") : bd.name);
            checkKeys(b, bwhere, {"type", "name", "group", "height", "visible", "font", "elements"});
            if (!b.contains(QLatin1String("type")))
                fail(bwhere, QStringLiteral("\"type\" is missing"));
            bd.kind = choice(b, "type", TBandKind::Detail,
                {{"pageHeader", TBandKind::PageHeader}, {"groupHeader", TBandKind::GroupHeader}, {"detail", TBandKind::Detail},
                    {"groupFooter", TBandKind::GroupFooter}, {"summary", TBandKind::Summary}, {"pageFooter", TBandKind::PageFooter}},
                bwhere);
            bd.group = string(b, "group", QString(), bwhere);
            const bool grouped = bd.kind == TBandKind::GroupHeader || bd.kind == TBandKind::GroupFooter;
            // A header or footer without a "group" fails here as well, because an empty name never
            // gets into groupNames.
            if (grouped && !groupNames.contains(bd.group.toLower()))
                fail(bwhere, QStringLiteral("names no group of the report (\"%1\")").arg(bd.group));
            if (!grouped && !bd.group.isEmpty())
                fail(bwhere, QStringLiteral("only group headers and footers belong to a group"));
            // One band of each kind, except that group headers and footers are counted per group:
            // two groups may each have a header, but one group may not have two.
            for (const TBandDesign& other : d.bands)
                if (other.kind == bd.kind && (!grouped || other.group.compare(bd.group, Qt::CaseInsensitive) == 0))
                    fail(bwhere, QStringLiteral("the report already has a band of this kind"));
            bd.height = length(b, "height", 0, bwhere);
            if (bd.height < 0)
                fail(bwhere, QStringLiteral("negative height"));
            bd.visible = boolean(b, "visible", true, bwhere);
            // An element's font starts from the band's, so this has to be read before the
            // elements.
            const TFontSpec bandFont = font(b.value(QLatin1String("font")), reportFont, bwhere);
            if (!bd.name.isEmpty()) {
                if (names.contains(bd.name.toLower()))
                    fail(bwhere, QStringLiteral("duplicate name"));
                names.insert(bd.name.toLower());
            }
            for (const QJsonValue& ev : b.value(QLatin1String("elements")).toArray()) {
                if (!ev.isObject())
                    fail(bwhere, QStringLiteral("every element must be an object"));
                TElementDesign e = element(ev.toObject(), bandFont, bd.name);
                if (!e.name.isEmpty()) {
                    if (names.contains(e.name.toLower()))
                        fail(bwhere, QStringLiteral("duplicate name \"%1\"").arg(e.name));
                    names.insert(e.name.toLower());
                }
                // Checked here and not in element(), which does not know the groups.
                if (e.kind == TElementKind::Calc && !e.resetGroup.isEmpty() && !groupNames.contains(e.resetGroup.toLower()))
                    fail(bwhere, QStringLiteral("element %1 resets on an unknown group \"%2\"").arg(e.name, e.resetGroup));
                bd.elements.push_back(std::move(e));
            }
            d.bands.push_back(std::move(bd));
        }
        return d;
    }

private:
    QString source_;
};

} // namespace

TReportDesign parseDesign(const QByteArray& json, const QString& source)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    Reader r(source);
    // Syntax comes first: after a parse error the document is null, and the next check would
    // report a missing object in place of the offset.
    if (err.error != QJsonParseError::NoError)
        r.fail(QStringLiteral("offset %1").arg(err.offset), err.errorString());
    if (!doc.isObject())
        r.fail(QStringLiteral("top level"), QStringLiteral("must be an object"));
    return r.design(doc.object());
}

TReportDesign loadDesign(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw sys::Exception(QStringLiteral("Report design %1 cannot be read: %2").arg(path, f.errorString()));
    // The path doubles as the source name, so errors in the content name the file too.
    return parseDesign(f.readAll(), path);
}

} // namespace report
