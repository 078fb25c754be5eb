// erp-db: makes and fills ERP database folders for the demo, the tests and the benchmarks.
#include "../db/Pg.h"
#include "../db/Schema.h"
#include "../db/Seed.h"

#include "bde/Interrupt.h"
#include "bde/Limits.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>
#include <iostream>

// Returns 2 so that callers can write `return usage()`. Exit code 2 stands for a refused command
// line or setting, while 1 is kept for work that started and threw.
static int usage()
{
    std::cerr << "usage: erp-db create DIR|URI [--force]\n"
                 "       erp-db seed DIR|URI [--orders N] [--seed S] [--from YYYY-MM-DD] [--days D] [--user NAME]...\n"
                 "       erp-db role-password URI\n"
                 "  URI: postgresql://[user@][host][:port][/database] (the password from PGPASSWORD or ~/.pgpass, never\n"
                 "  in the URI);\n"
                 "  on PostgreSQL the role's password is ERP_DB_ROLE_PASSWORD when the database is made, or role-password\n";
    return 2;
}

int main(int argc, char** argv)
{
    // Before anything starts a thread: Ctrl+C then stops the server's statement before the program ends.
    bde::InterruptGuard interrupt(QStringLiteral("erp-db"));
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // Every verb needs a target as its second argument. An empty one, such as an unset shell
    // variable in quotes, is refused here before it can be read as a path.
    if (args.size() < 2 || args[1].isEmpty())
        return usage();
    const QString verb = args[0], dir = args[1];
    try {
        const bool server = erp::isPostgresUri(dir);
        // These two checks come before the verb is looked at, so a bad URI or bad environment
        // limits stop every command before a database is touched.
        if (const QString problem = erp::uriPasswordProblem(dir); !problem.isEmpty()) {
            std::cerr << "erp-db: " << problem.toStdString() << "\n";
            return 2;
        }
        if (const QString problem = bde::environmentLimitsProblem(); !problem.isEmpty()) {
            std::cerr << "erp-db: " << problem.toStdString() << "\n";
            return 2;
        }
        if (verb == QLatin1String("create")) {
            // Only an exact third argument counts as force, and only for a server: `create DIR
            // --force` has three arguments but `server` is false, so it ends in the usage text.
            const bool force = args.size() == 3 && args[2] == QLatin1String("--force");
            if (args.size() != 2 && !(server && force))
                return usage();
            // An unset variable arrives as an empty string. The folder branch takes no role
            // password.
            if (server)
                erp::createPostgresDatabase(dir, force, QString::fromUtf8(qgetenv("ERP_DB_ROLE_PASSWORD")));
            else
                erp::createDatabase(dir);
            std::cout << "created ERP database in " << erp::displayUri(dir).toStdString() << "\n";
            return 0;
        }
        if (verb == QLatin1String("role-password")) {
            if (args.size() != 2 || !server)
                return usage();
            erp::Pg db(dir);
            const QString password = QString::fromUtf8(qgetenv("ERP_DB_ROLE_PASSWORD"));
            erp::setPostgresRolePassword(db, password);
            // An empty or unset variable is not an error: it is passed on like any other password,
            // and the message tells the operator which case took place.
            std::cout << (password.isEmpty() ? "the role can no longer be enabled\n" : "role password set\n");
            return 0;
        }
        if (verb != QLatin1String("seed"))
            return usage();
        erp::SeedOptions o;
        bool usersGiven = false;
        // Options come in pairs after the verb and target. With `seed DIR --orders 50`, i is 2 at
        // the name, `++i` takes the value at 3, and the loop goes on at 4.
        for (int i = 2; i < args.size(); ++i) {
            const QString& a = args[i];
            static const QStringList known = {"--orders", "--seed", "--from", "--days", "--user"};
            if (!known.contains(a)) {
                std::cerr << "erp-db: unknown argument '" << a.toStdString() << "'\n";
                return usage();
            }
            // Must stay ahead of the `++i` below, which would otherwise read past the end. Only
            // presence is checked: in `--user --days`, the second word is taken as the user name.
            if (i + 1 >= args.size()) {
                std::cerr << "erp-db: " << a.toStdString() << " needs a value\n";
                return usage();
            }
            const QString v = args[++i];
            bool ok = true;
            if (a == QLatin1String("--orders")) {
                // toInt gives 0 for text that is no number, and 0 orders is a valid request, so
                // `ok` is what tells "abc" from "0".
                o.orders = v.toInt(&ok);
                ok = ok && o.orders >= 0;
            } else if (a == QLatin1String("--seed")) {
                o.seed = v.toUInt(&ok);
            } else if (a == QLatin1String("--days")) {
                o.days = v.toInt(&ok);
                ok = ok && o.days >= 1;
            } else if (a == QLatin1String("--from")) {
                // yyyy-mm-dd and nothing more
                static const QRegularExpression iso(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
                // The pattern checks the shape and QDate the calendar: 2023-02-30 matches the
                // pattern but gives an invalid date, so it is refused.
                o.from = iso.match(v).hasMatch() ? QDate::fromString(v, QStringLiteral("yyyy-MM-dd")) : QDate();
                ok = o.from.isValid();
            } else {
                // The first --user drops the default users and later ones add to the list, so
                // `--user A --user B` leaves exactly A and B.
                if (!usersGiven)
                    o.users.clear();
                usersGiven = true;
                o.users << v;
            }
            if (!ok) {
                std::cerr << "erp-db: bad value for " << a.toStdString() << ": '" << v.toStdString() << "'\n";
                return 2;
            }
        }
        // Runs once all options are read, so it sees the final set whatever order they were given
        // in.
        if (const QString problem = erp::seedOptionsProblem(o); !problem.isEmpty()) {
            std::cerr << "erp-db: " << problem.toStdString() << "\n";
            return 2;
        }
        // Seeding needs a folder that already exists. A server target has no local folder to look
        // for.
        if (!server && !QFileInfo(dir).isDir()) {
            std::cerr << "erp-db: no ERP database folder '" << dir.toStdString() << "'\n";
            return 2;
        }
        QElapsedTimer t;
        t.start();
        // Progress goes to stderr, where the carriage return rewrites one line, so stdout carries
        // only the summary. The newline at the last order keeps later output off that line.
        const auto s = erp::seedDatabase(dir, o, [](int done, int total) {
            std::fprintf(stderr, "\rseeding orders: %d/%d", done, total);
            if (done == total)
                std::fprintf(stderr, "\n");
        });
        std::cout << "seeded " << erp::displayUri(dir).toStdString() << " in " << t.elapsed() / 1000.0 << " s\n"
                  << "  companies " << s.companies << ", production lines " << s.lines << ", entities " << s.entities << " (carriers " << s.carriers
                  << "), cities " << s.cities << ", cattle categories " << s.categories << "\n"
                  << "  orders " << s.orders << ", lots " << s.lots << ", price lines " << s.priceLines << ", animals " << s.animals << "\n"
                  << "  producer invoices " << s.invoices << ", freight documents " << s.documents << " (complementary " << s.complements << ")\n";
        return 0;
    } catch (const std::exception& e) {
        // Asked first, because an interrupted statement can surface here as an ordinary exception,
        // and it should be reported as an interruption and not as a database error.
        if (bde::InterruptGuard::interrupted())
            return bde::InterruptGuard::report();
        std::cerr << "erp-db: " << e.what() << "\n";
        return 1;
    }
}
