#include "detail/Dialect.h"

#include "bde/Db.h"

#include <QHash>

namespace bde::detail {

namespace {

enum class Tok { Space, Comment, String, QuotedIdent, Ident, Number, Param, Punct };

struct Token {
    Tok kind;
    QString text;
    bool is(const char* word) const { return kind == Tok::Ident && text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0; }
    bool punct(QChar c) const { return kind == Tok::Punct && text.size() == 1 && text[0] == c; }
    bool significant() const { return kind != Tok::Space && kind != Tok::Comment; }
};

bool identStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
// '#' is no part of a name here: the engine would read what follows it as a parameter of its own.
bool identPart(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); }

// A construct the engine cannot take; the refusal names the engine.
[[noreturn]] void refuse(Engine engine, const QString& what)
{
    if (engine == Engine::Postgres)
        throw EDatabaseError(QStringLiteral("SQL construct not supported by the PostgreSQL database: %1").arg(what));
    throw EDatabaseError(QStringLiteral("SQL construct not supported by the embedded database: %1").arg(what));
}

// How a text is read: as a statement to run, where whatever the engine could misread is refused; or for the
// names of its parameters alone, where nothing is refused (an unterminated literal or comment runs to the
// end, a character the engine would misread is punctuation) so that any text a query holds can be read.
enum class Reading { Statement, Names };

// The tokens of a statement; the engine decides how some literals and comments read.
std::vector<Token> tokenize(const QString& s, Engine engine, Reading reading = Reading::Statement)
{
    const bool names = reading == Reading::Names;
    // The engine stops reading at a NUL, also inside a literal or a comment, so whatever follows it would be
    // dropped unseen.
    if (!names && s.contains(QChar(0)))
        refuse(engine, QStringLiteral("NUL character in the statement"));
    std::vector<Token> out;
    const int n = int(s.size());
    int i = 0;
    while (i < n) {
        const QChar c = s[i];
        const int start = i;
        if (c.isSpace()) {
            while (i < n && s[i].isSpace())
                ++i;
            out.push_back({Tok::Space, s.mid(start, i - start)});
        } else if (c == QLatin1Char('-') && i + 1 < n && s[i + 1] == QLatin1Char('-')) {
            while (i < n && s[i] != QLatin1Char('\n'))
                ++i;
            out.push_back({Tok::Comment, s.mid(start, i - start)});
        } else if (c == QLatin1Char('/') && i + 1 < n && s[i + 1] == QLatin1Char('*')) {
            const int end = int(s.indexOf(QLatin1String("*/"), i + 2));
            if (end < 0 && names) {
                out.push_back({Tok::Comment, s.mid(start)});
                break;
            }
            if (end < 0)
                throw EDatabaseError(QStringLiteral("Unterminated comment in SQL statement"));
            // PostgreSQL nests block comments: it would read on past the first "*/" that ends one here.
            if (!names && engine == Engine::Postgres && s.indexOf(QLatin1String("/*"), i + 2) >= 0 && s.indexOf(QLatin1String("/*"), i + 2) < end)
                refuse(engine, QStringLiteral("'/*' inside a comment"));
            i = end + 2;
            out.push_back({Tok::Comment, s.mid(start, i - start)});
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // PostgreSQL reads backslash escapes in E'...', so a quote there would not end the literal where it
            // ends here.
            if (!names && engine == Engine::Postgres && c == QLatin1Char('\'') && !out.empty() && out.back().kind == Tok::Ident
                && out.back().text.endsWith(QLatin1Char('e'), Qt::CaseInsensitive))
                refuse(engine, QStringLiteral("escape string literal E'...'"));
            ++i;
            for (;;) {
                if (i >= n && names)
                    break;
                if (i >= n)
                    throw EDatabaseError(c == QLatin1Char('\'') ? QStringLiteral("Unterminated string literal in SQL statement")
                                                                : QStringLiteral("Unterminated quoted identifier in SQL statement"));
                if (s[i] == c) {
                    if (i + 1 < n && s[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            out.push_back({c == QLatin1Char('\'') ? Tok::String : Tok::QuotedIdent, s.mid(start, i - start)});
        } else if (identStart(c)) {
            while (i < n && identPart(s[i]))
                ++i;
            out.push_back({Tok::Ident, s.mid(start, i - start)});
        } else if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && s[i + 1].isDigit())) {
            while (i < n && (s[i].isDigit() || s[i] == QLatin1Char('.')))
                ++i;
            if (i < n && (s[i] == QLatin1Char('e') || s[i] == QLatin1Char('E'))) {
                int j = i + 1;
                if (j < n && (s[j] == QLatin1Char('+') || s[j] == QLatin1Char('-')))
                    ++j;
                if (j < n && s[j].isDigit()) {
                    i = j;
                    while (i < n && s[i].isDigit())
                        ++i;
                }
            }
            out.push_back({Tok::Number, s.mid(start, i - start)});
        } else if (names && c == QLatin1Char(':') && i + 1 < n && (s[i + 1].isLetterOrNumber() || s[i + 1] == QLatin1Char('_'))
            && !(i > 0 && s[i - 1] == QLatin1Char(':'))) {
            // A name as the ERP's dialect writes it, '#' included: the query lists the parameter under the
            // name written, and running the statement then refuses the '#'.
            ++i;
            while (i < n && (identPart(s[i]) || s[i] == QLatin1Char('#')))
                ++i;
            out.push_back({Tok::Param, s.mid(start + 1, i - start - 1)});
        } else if (names
            && (c == QLatin1Char(':') || c == QLatin1Char('[') || c == QLatin1Char('`') || c == QLatin1Char('?') || c == QLatin1Char('$')
                || c == QLatin1Char('@') || c == QLatin1Char('#'))) {
            ++i;
            out.push_back({Tok::Punct, s.mid(start, 1)});
        } else if (c == QLatin1Char(':') && i + 1 < n && (identPart(s[i + 1])) && !(i > 0 && s[i - 1] == QLatin1Char(':'))) {
            ++i;
            while (i < n && identPart(s[i]))
                ++i;
            out.push_back({Tok::Param, s.mid(start + 1, i - start - 1)});
        } else if (c == QLatin1Char(':') && i + 1 < n && s[i + 1] == QLatin1Char('=')) {
            refuse(engine, QStringLiteral("assignment ':='"));
        } else if (c == QLatin1Char(':')) {
            // The engine takes more characters into a parameter's name than the dialect does (any that is
            // not ASCII), so a ':' that starts no parameter here could start one there.
            refuse(engine, QStringLiteral("':' that starts no parameter"));
        } else if (c == QLatin1Char('[')) {
            // The engine would read these as quoted names that the ERP's dialect does not have; left to it, a
            // quote inside one would hide the end of the statement from this tokenizer.
            refuse(engine, QStringLiteral("bracketed identifier [...]"));
        } else if (c == QLatin1Char('`')) {
            refuse(engine, QStringLiteral("back-quoted identifier `...`"));
        } else if (c == QLatin1Char('?') || c == QLatin1Char('$') || c == QLatin1Char('@') || c == QLatin1Char('#')) {
            // Parameter markers of the engine: they would take the values bound to the ":name" parameters, or
            // none at all.
            refuse(engine, QStringLiteral("parameter marker '%1' (parameters are written :name)").arg(c));
        } else {
            if (c == QLatin1Char('|') && i + 1 < n && s[i + 1] == QLatin1Char('|')) {
                i += 2;
            } else {
                ++i;
            }
            out.push_back({Tok::Punct, s.mid(start, i - start)});
        }
    }
    return out;
}

int nextSig(const std::vector<Token>& t, int i)
{
    for (int j = i + 1; j < int(t.size()); ++j)
        if (t[j].significant())
            return j;
    return -1;
}

int prevSig(const std::vector<Token>& t, int i)
{
    for (int j = i - 1; j >= 0; --j)
        if (t[j].significant())
            return j;
    return -1;
}

QString unquoteIdent(const QString& q)
{
    QString inner = q.mid(1, q.size() - 2);
    inner.replace(QLatin1String("\"\""), QLatin1String("\""));
    return inner;
}

QString sqlString(const QString& v)
{
    QString e = v;
    e.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + e + QLatin1Char('\'');
}

// Each level of DECODE or of a divisor in parentheses is one level of recursion here; far below what the
// stack holds, and far beyond what a statement of the ERP needs.
constexpr int kMaxNesting = 100;

// A DECODE's search values go into one call of the engine's matching function, whose arguments the engine
// limits to 127.
constexpr int kMaxDecodeSearches = 126;

// Index of the ')' that closes the '(' at `open`, or -1 before `to`.
int closingParen(const std::vector<Token>& t, int open, int to)
{
    int depth = 0;
    for (int j = open; j < to; ++j) {
        if (t[j].punct(QLatin1Char('(')))
            ++depth;
        else if (t[j].punct(QLatin1Char(')')) && --depth == 0)
            return j;
    }
    return -1;
}

// Index of the END that closes the CASE at `caseTok`, or -1 before `to`.
int closingEnd(const std::vector<Token>& t, int caseTok, int to)
{
    int depth = 0;
    for (int j = caseTok; j < to; ++j) {
        if (t[j].is("CASE"))
            ++depth;
        else if (t[j].is("END") && --depth == 0)
            return j;
    }
    return -1;
}

// The divisor of the '/' at `slash`: the operand that binds to it, that is unary signs and then one
// literal, parameter, name, call, parenthesised expression or CASE ... END. Returns one past its last token.
int divisorEnd(const std::vector<Token>& t, int slash, int to, Engine engine)
{
    auto unreadable = [engine] { refuse(engine, QStringLiteral("'/' followed by no divisor it can read")); };
    int j = nextSig(t, slash);
    while (j >= 0 && j < to && (t[j].punct(QLatin1Char('+')) || t[j].punct(QLatin1Char('-'))))
        j = nextSig(t, j);
    if (j < 0 || j >= to)
        unreadable();
    const Token& tk = t[j];
    switch (tk.kind) {
    case Tok::Number:
    case Tok::String:
    case Tok::Param:
        return j + 1;
    case Tok::Punct: {
        if (!tk.punct(QLatin1Char('(')))
            unreadable();
        const int close = closingParen(t, j, to);
        if (close < 0)
            throw EDatabaseError(QStringLiteral("Unbalanced parentheses after '/'"));
        return close + 1;
    }
    case Tok::Ident:
        if (tk.is("CASE")) {
            const int end = closingEnd(t, j, to);
            if (end < 0)
                throw EDatabaseError(QStringLiteral("CASE without END after '/'"));
            return end + 1;
        }
        [[fallthrough]];
    case Tok::QuotedIdent: {
        int last = j;
        while (last + 2 < to && t[last + 1].punct(QLatin1Char('.')) && (t[last + 2].kind == Tok::Ident || t[last + 2].kind == Tok::QuotedIdent))
            last += 2;
        const int after = nextSig(t, last);
        if (after >= 0 && after < to && t[after].punct(QLatin1Char('('))) {
            const int close = closingParen(t, after, to);
            if (close < 0)
                throw EDatabaseError(QStringLiteral("Unbalanced parentheses after '/'"));
            return close + 1;
        }
        return last + 1;
    }
    default:
        unreadable();
    }
    return -1;
}

// The server's clock as a date and time of whole seconds, shifted by the connection's clock skew as on the
// embedded database.
QString postgresSysdate(qint64 skew)
{
    if (skew == 0)
        return QStringLiteral("LOCALTIMESTAMP(0)");
    return QStringLiteral("(LOCALTIMESTAMP(0) + make_interval(secs => %1))").arg(skew);
}

// Whether the token after a subquery's ')' is its name (AS, or a name that is no keyword of a clause).
bool namesSubquery(const Token& t)
{
    if (t.kind == Tok::QuotedIdent)
        return true;
    if (t.kind != Tok::Ident)
        return false;
    static const char* const clauses[] = {"WHERE", "GROUP", "ORDER", "HAVING", "UNION", "MINUS", "EXCEPT", "INTERSECT", "JOIN", "INNER", "LEFT", "RIGHT",
        "FULL", "CROSS", "NATURAL", "ON", "USING", "CONNECT", "START", "FETCH", "OFFSET", "LIMIT", "FOR", "WINDOW", "RETURNING"};
    for (const char* c : clauses)
        if (t.is(c))
            return false;
    return true;
}

struct Rewriter {
    Engine engine;
    const RoutineLookup& routineFor;
    QSet<QString>& quoted;
    qint64 clockSkew = 0;
    mutable int depth = 0;
    mutable int subqueries = 0;

    struct Level {
        const Rewriter& rw;
        Level(const Rewriter& r, const char* what) : rw(r)
        {
            if (++rw.depth > kMaxNesting) {
                --rw.depth;
                refuse(rw.engine, QStringLiteral("%1 nested more than %2 levels deep").arg(QLatin1String(what)).arg(kMaxNesting));
            }
        }
        ~Level() { --rw.depth; }
    };

    // Reads a dotted name starting at token i: ident (. ident)*. Returns the index of the last token.
    int dottedName(const std::vector<Token>& t, int i, QStringList& parts) const
    {
        parts = {t[i].text};
        int last = i;
        for (;;) {
            const int dot = last + 1;
            if (dot + 1 < int(t.size()) && t[dot].punct(QLatin1Char('.')) && t[dot + 1].kind == Tok::Ident) {
                parts << t[dot + 1].text;
                last = dot + 1;
            } else {
                return last;
            }
        }
    }

    AdaptedStatement rewrite(const std::vector<Token>& t) const
    {
        AdaptedStatement st;
        QHash<QString, int> paramIndex;

        const int first = nextSig(t, -1);
        if (first >= 0 && t[first].is("SET")) {
            const int r = nextSig(t, first);
            if (r >= 0 && t[r].is("ROLE"))
                return setRole(t, r);
        }
        if (first >= 0 && t[first].is("DELETE")) {
            const int f = nextSig(t, first);
            if (f >= 0 && !t[f].is("FROM")) {
                // Oracle's DELETE without FROM
                std::vector<Token> copy(t.begin(), t.end());
                copy.insert(copy.begin() + f, {{Tok::Ident, QStringLiteral("FROM")}, {Tok::Space, QStringLiteral(" ")}});
                return rewrite(copy);
            }
        }
        if (first >= 0 && (t[first].is("DECLARE") || t[first].is("MERGE")))
            refuse(engine, t[first].text.toUpper());

        writeTokens(t, 0, int(t.size()), st, paramIndex);
        return st;
    }

    // Writes the tokens [from, to) adapted; parameters are numbered in st (one number per distinct name).
    void writeTokens(const std::vector<Token>& t, int from, int to, AdaptedStatement& st, QHash<QString, int>& paramIndex) const
    {
        QString& out = st.sql;
        for (int i = from; i < to; ++i) {
            const Token& tk = t[i];
            switch (tk.kind) {
            case Tok::Param: {
                const QString key = tk.text.toLower();
                auto it = paramIndex.find(key);
                if (it == paramIndex.end()) {
                    st.paramNames << tk.text;
                    it = paramIndex.insert(key, int(st.paramNames.size()));
                }
                // PostgreSQL's names may hold '$': a marker right after a name would become part of it.
                if (engine == Engine::Postgres && !out.isEmpty() && identPart(out.back()))
                    out += QLatin1Char(' ');
                out += QLatin1Char(engine == Engine::Postgres ? '$' : '?') + QString::number(*it);
                break;
            }
            case Tok::QuotedIdent: {
                const QString name = unquoteIdent(tk.text);
                quoted.insert(name);
                // The ERP's database reads "ID_CIDADE" as the unquoted id_cidade; PostgreSQL's unquoted names
                // are lower-case.
                if (engine == Engine::Postgres && name.toUpper() == name && name.toLower() != name)
                    out += tk.text.toLower();
                else
                    out += tk.text;
                break;
            }
            case Tok::Punct:
                if (tk.punct(QLatin1Char('/'))) {
                    // The ERP's division keeps the fraction of whole operands and refuses a zero divisor; the
                    // engine's would truncate, or give Null. Its divisor goes through the engine function
                    // that makes it a real number or raises the ERP's error.
                    const int end = divisorEnd(t, i, to, engine);
                    const Level level(*this, "division");
                    // PostgreSQL raises its own error on a zero divisor (the driver gives it the ERP's text);
                    // an exact decimal divisor keeps the fraction of whole operands.
                    out += engine == Engine::Postgres ? QLatin1String("/ CAST((") : QLatin1String("/ dialect_divisor(");
                    writeTokens(t, i + 1, end, st, paramIndex);
                    out += engine == Engine::Postgres ? QLatin1String(") AS numeric)") : QLatin1String(")");
                    i = end - 1;
                    break;
                }
                if (tk.punct(QLatin1Char('('))) {
                    const int a = nextSig(t, i), b = a >= 0 ? nextSig(t, a) : -1;
                    if (a >= 0 && b >= 0 && t[a].punct(QLatin1Char('+')) && t[b].punct(QLatin1Char(')')))
                        refuse(engine, QStringLiteral("outer join operator (+)"));
                    // PostgreSQL wants a name for every subquery in FROM; the ERP's dialect does not.
                    const int p = prevSig(t, i);
                    if (engine == Engine::Postgres && p >= from && (t[p].is("FROM") || t[p].is("JOIN")) && a >= 0 && (t[a].is("SELECT") || t[a].is("WITH"))) {
                        const int close = closingParen(t, i, to);
                        if (close >= 0) {
                            const Level level(*this, "subquery");
                            out += tk.text;
                            writeTokens(t, i + 1, close, st, paramIndex);
                            out += t[close].text;
                            const int after = nextSig(t, close);
                            if (after < 0 || after >= to || !namesSubquery(t[after]))
                                out += QStringLiteral(" dialect_sub_%1").arg(++subqueries);
                            i = close;
                            break;
                        }
                    }
                }
                out += tk.text;
                break;
            case Tok::Ident: {
                const int p = prevSig(t, i);
                const bool afterDot = p >= 0 && t[p].punct(QLatin1Char('.'));
                const int nx = nextSig(t, i);
                const bool callFollows = nx >= 0 && t[nx].punct(QLatin1Char('('));
                if (!afterDot && tk.is("DECODE") && callFollows) {
                    i = decode(t, nx, to, st, paramIndex);
                    break;
                }
                if (!afterDot) {
                    QStringList parts;
                    const int last = dottedName(t, i, parts);
                    if (parts.size() >= 2) {
                        const QString routine = routineFor(parts);
                        const int after = nextSig(t, last);
                        const bool withArgs = after >= 0 && t[after].punct(QLatin1Char('('));
                        if (!routine.isEmpty()) {
                            out += routine;
                            if (!withArgs)
                                out += QLatin1String("()");
                            i = last;
                            break;
                        }
                        const int plus = withArgs ? nextSig(t, after) : -1;
                        const bool outerJoinMark = plus >= 0 && t[plus].punct(QLatin1Char('+'));
                        // schema.table ( columns ) of an INSERT is no call; a three-part name with arguments is.
                        if (withArgs && !outerJoinMark && parts.size() >= 3)
                            throw EDatabaseError(QStringLiteral("Unknown database routine %1").arg(parts.join(QLatin1Char('.'))));
                    }
                    if (tk.is("SYSDATE") && !callFollows && !(nx >= 0 && t[nx].punct(QLatin1Char('.')))) {
                        out += engine == Engine::Postgres ? postgresSysdate(clockSkew) : QStringLiteral("sysdate()");
                        break;
                    }
                    if (tk.is("USER") && !callFollows && !(nx >= 0 && t[nx].punct(QLatin1Char('.')))) {
                        out += engine == Engine::Postgres ? QLatin1String("pg_temp.user_name()") : QLatin1String("user_name()");
                        break;
                    }
                    if (tk.is("NVL") && callFollows) {
                        out += engine == Engine::Postgres ? QLatin1String("coalesce") : QLatin1String("ifnull");
                        break;
                    }
                    if (engine == Engine::Postgres && tk.is("ROWID") && !callFollows && !(nx >= 0 && t[nx].punct(QLatin1Char('.')))) {
                        // The row's address, as text, in a column named ROWID.
                        out += QLatin1String("pg_temp.rowid(ctid)");
                        break;
                    }
                    if (tk.is("MINUS")) {
                        out += QLatin1String("EXCEPT");
                        break;
                    }
                    if (tk.is("ROWNUM") || tk.is("NEXTVAL") || tk.is("CURRVAL") || tk.is("PRIOR"))
                        refuse(engine, tk.text.toUpper());
                    if (tk.is("CONNECT") && nx >= 0 && t[nx].is("BY"))
                        refuse(engine, QStringLiteral("CONNECT BY"));
                } else if (tk.is("NEXTVAL") || tk.is("CURRVAL")) {
                    refuse(engine, tk.text.toUpper());
                }
                out += tk.text;
                break;
            }
            default:
                out += tk.text;
            }
        }
    }

    // Oracle's DECODE(a, b1, r1, b2, r2, ..., default). The engine function finds the first search value
    // that matches `a` (Null matches Null, numbers compare by value) and the CASE picks its result; so every
    // argument is written once and `a` is evaluated once. Returns the index of the closing parenthesis.
    int decode(const std::vector<Token>& t, int open, int to, AdaptedStatement& st, QHash<QString, int>& paramIndex) const
    {
        const Level level(*this, "DECODE");
        std::vector<std::pair<int, int>> args;
        int depth = 0, start = open + 1, close = -1;
        for (int j = open; j < to && close < 0; ++j) {
            if (t[j].punct(QLatin1Char('('))) {
                ++depth;
            } else if (t[j].punct(QLatin1Char(')'))) {
                if (--depth == 0) {
                    args.emplace_back(start, j);
                    close = j;
                }
            } else if (t[j].punct(QLatin1Char(',')) && depth == 1) {
                args.emplace_back(start, j);
                start = j + 1;
            }
        }
        if (close < 0)
            throw EDatabaseError(QStringLiteral("Unbalanced parentheses after DECODE"));
        if (args.size() < 3)
            throw EDatabaseError(QStringLiteral("DECODE needs at least three arguments"));
        const int searches = int(args.size() - 1) / 2;
        if (searches > kMaxDecodeSearches)
            refuse(engine, QStringLiteral("DECODE with more than %1 search values").arg(kMaxDecodeSearches));
        QString& out = st.sql;
        out += engine == Engine::Postgres ? QLatin1String("CASE pg_temp.dialect_decode((") : QLatin1String("CASE dialect_decode((");
        writeTokens(t, args[0].first, args[0].second, st, paramIndex);
        out += QLatin1Char(')');
        for (int k = 0; k < searches; ++k) {
            out += QLatin1String(", (");
            writeTokens(t, args[size_t(1 + 2 * k)].first, args[size_t(1 + 2 * k)].second, st, paramIndex);
            out += QLatin1Char(')');
        }
        out += QLatin1Char(')');
        for (int k = 0; k < searches; ++k) {
            out += QLatin1String(" WHEN ") + QString::number(k + 1) + QLatin1String(" THEN (");
            writeTokens(t, args[size_t(2 + 2 * k)].first, args[size_t(2 + 2 * k)].second, st, paramIndex);
            out += QLatin1Char(')');
        }
        if (args.size() % 2 == 0) {
            out += QLatin1String(" ELSE (");
            writeTokens(t, args.back().first, args.back().second, st, paramIndex);
            out += QLatin1Char(')');
        }
        out += QLatin1String(" END");
        return close;
    }

    AdaptedStatement setRole(const std::vector<Token>& t, int roleTok) const
    {
        // SET ROLE r IDENTIFIED BY p, where p is a bound parameter (any text reaches the database as it is), a
        // quoted name (taken as written) or a plain name (upper-cased, as the ERP's database reads it).
        // Errors never show the password.
        const int r = nextSig(t, roleTok);
        const int id = r >= 0 ? nextSig(t, r) : -1;
        const int by = id >= 0 ? nextSig(t, id) : -1;
        const int pw = by >= 0 ? nextSig(t, by) : -1;
        const int end = pw >= 0 ? nextSig(t, pw) : -1;
        auto name = [](const Token& tk) { return tk.kind == Tok::QuotedIdent ? unquoteIdent(tk.text) : tk.text; };
        if (r < 0 || id < 0 || by < 0 || pw < 0 || !t[id].is("IDENTIFIED") || !t[by].is("BY") || (t[r].kind != Tok::Ident && t[r].kind != Tok::QuotedIdent))
            refuse(engine, QStringLiteral("SET ROLE without IDENTIFIED BY"));
        if ((t[pw].kind != Tok::Ident && t[pw].kind != Tok::QuotedIdent && t[pw].kind != Tok::Param)
            || (end >= 0 && !(t[end].punct(QLatin1Char(';')) && nextSig(t, end) < 0)))
            refuse(engine, QStringLiteral("SET ROLE ... IDENTIFIED BY with a password that is neither a parameter, a quoted name nor a plain name"));
        const QString routine = routineFor({QStringLiteral("set_role")});
        if (routine.isEmpty())
            refuse(engine, QStringLiteral("SET ROLE"));
        AdaptedStatement st;
        const QString role = t[r].kind == Tok::QuotedIdent ? name(t[r]) : t[r].text.toUpper();
        if (engine == Engine::Postgres) {
            st.hasSecret = true;
            st.secretRole = role;
            if (t[pw].kind == Tok::Param)
                st.secretParam = t[pw].text;
            else
                st.secretValue = t[pw].kind == Tok::QuotedIdent ? name(t[pw]) : t[pw].text.toUpper();
            st.sql = QStringLiteral("SELECT %1(%2, (SELECT v FROM pg_temp.fretes_secret))").arg(routine, sqlString(role));
            return st;
        }
        if (t[pw].kind == Tok::Param) {
            st.paramNames << t[pw].text;
            st.sql = QStringLiteral("SELECT %1(%2, ?1)").arg(routine, sqlString(role));
            return st;
        }
        const QString pass = t[pw].kind == Tok::QuotedIdent ? name(t[pw]) : t[pw].text.toUpper();
        st.sql = QStringLiteral("SELECT %1(%2, %3)").arg(routine, sqlString(role), sqlString(pass));
        return st;
    }
};

std::vector<std::vector<Token>> splitBlock(const std::vector<Token>& t, int beginTok, Engine engine)
{
    // BEGIN stmt; stmt; ... END;
    int endTok = -1;
    for (int j = int(t.size()) - 1; j > beginTok; --j) {
        if (!t[j].significant() || t[j].punct(QLatin1Char(';')))
            continue;
        if (t[j].is("END"))
            endTok = j;
        break;
    }
    if (endTok < 0)
        throw EDatabaseError(QStringLiteral("Anonymous block without END"));
    std::vector<std::vector<Token>> out;
    std::vector<Token> cur;
    int depth = 0;
    for (int j = beginTok + 1; j < endTok; ++j) {
        const Token& tk = t[j];
        if (tk.punct(QLatin1Char('(')))
            ++depth;
        else if (tk.punct(QLatin1Char(')')))
            --depth;
        // A ';' ends a statement for the engines whatever the parentheses around it.
        if (tk.punct(QLatin1Char(';')) && depth != 0)
            refuse(engine, QStringLiteral("';' inside parentheses in an anonymous block"));
        if (tk.punct(QLatin1Char(';')) && depth == 0) {
            if (nextSig(cur, -1) >= 0)
                out.push_back(cur);
            cur.clear();
            continue;
        }
        if (tk.is("BEGIN") || tk.is("IF") || tk.is("LOOP") || tk.is("DECLARE") || tk.is("EXCEPTION"))
            refuse(engine, QStringLiteral("%1 inside an anonymous block").arg(tk.text.toUpper()));
        cur.push_back(tk);
    }
    if (nextSig(cur, -1) >= 0)
        throw EDatabaseError(QStringLiteral("Missing ';' before END in anonymous block"));
    return out;
}

} // namespace

QStringList parameterNamesIn(const QString& sql)
{
    QStringList names;
    for (const Token& t : tokenize(sql, Engine::Sqlite, Reading::Names))
        if (t.kind == Tok::Param)
            names << t.text;
    return names;
}

QString mangleRoutineName(const QStringList& parts) { return parts.join(QLatin1String("__")).toLower(); }

QString postgresRoutineName(const QStringList& parts)
{
    if (parts.size() <= 2)
        return parts.join(QLatin1Char('.')).toLower();
    return (parts.first() + QLatin1Char('.') + parts.mid(1).join(QLatin1String("__"))).toLower();
}

Adapted adaptStatement(const QString& sql, const std::function<bool(const QString&)>& isRoutine)
{
    return adaptStatement(sql, Engine::Sqlite, [&isRoutine](const QStringList& parts) {
        const QString mangled = mangleRoutineName(parts);
        return isRoutine(mangled) ? mangled : QString();
    });
}

Adapted adaptStatement(const QString& sql, Engine engine, const RoutineLookup& routineFor, qint64 clockSkew)
{
    Adapted result;
    Rewriter rw{engine, routineFor, result.quotedIdentifiers, clockSkew};
    std::vector<Token> tokens = tokenize(sql, engine);
    const int first = nextSig(tokens, -1);
    if (first < 0)
        throw EDatabaseError(QStringLiteral("Empty SQL statement"));
    if (tokens[first].is("DECLARE"))
        refuse(engine, QStringLiteral("DECLARE"));
    if (tokens[first].is("BEGIN")) {
        const int nx = nextSig(tokens, first);
        if (nx >= 0 && (tokens[nx].is("TRANSACTION") || tokens[nx].punct(QLatin1Char(';'))))
            refuse(engine, QStringLiteral("BEGIN TRANSACTION"));
        result.isBlock = true;
        for (auto& stmt : splitBlock(tokens, first, engine)) {
            const int s0 = nextSig(stmt, -1);
            const bool dml = stmt[s0].is("INSERT") || stmt[s0].is("UPDATE") || stmt[s0].is("DELETE") || stmt[s0].is("SELECT");
            if (dml) {
                result.statements.push_back(rw.rewrite(stmt));
                continue;
            }
            // A procedure call: name [ (args) ]
            if (stmt[s0].kind != Tok::Ident)
                refuse(engine, QStringLiteral("statement '%1' in an anonymous block").arg(stmt[s0].text));
            QStringList parts;
            const int last = rw.dottedName(stmt, s0, parts);
            const QString mangled = routineFor(parts);
            if (mangled.isEmpty())
                throw EDatabaseError(QStringLiteral("Unknown database routine %1").arg(parts.join(QLatin1Char('.'))));
            std::vector<Token> call;
            call.push_back({Tok::Ident, QStringLiteral("SELECT")});
            call.push_back({Tok::Space, QStringLiteral(" ")});
            call.push_back({Tok::Ident, mangled});
            const int after = nextSig(stmt, last);
            if (after < 0) {
                call.push_back({Tok::Punct, QStringLiteral("(")});
                call.push_back({Tok::Punct, QStringLiteral(")")});
            } else {
                if (!stmt[after].punct(QLatin1Char('(')))
                    refuse(engine, QStringLiteral("statement '%1' in an anonymous block").arg(parts.join(QLatin1Char('.'))));
                call.insert(call.end(), stmt.begin() + after, stmt.end());
            }
            AdaptedStatement st = rw.rewrite(call);
            result.statements.push_back(st);
        }
        if (result.statements.empty())
            throw EDatabaseError(QStringLiteral("Empty anonymous block"));
        return result;
    }
    // A single statement; a trailing ';' is dropped.
    int last = int(tokens.size()) - 1;
    while (last >= 0 && !tokens[last].significant())
        --last;
    if (last >= 0 && tokens[last].punct(QLatin1Char(';')))
        tokens.erase(tokens.begin() + last);
    for (const Token& tk : tokens)
        if (tk.punct(QLatin1Char(';')))
            refuse(engine, QStringLiteral("several statements in one text"));
    result.statements.push_back(rw.rewrite(tokens));
    return result;
}

} // namespace bde::detail
