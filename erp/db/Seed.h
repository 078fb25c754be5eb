#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

namespace erp {

struct SeedOptions {
    int orders = 2000;
    unsigned seed = 1;
    QDate from = QDate(2024, 1, 1);
    int days = 365;
    // Database users that may use companies 1 and 2 (company 3 is nobody's).
    QStringList users = {QStringLiteral("qorva$admin"), QStringLiteral("demo")};
};

struct SeedSummary {
    int companies = 0, lines = 0, entities = 0, carriers = 0, cities = 0, categories = 0;
    int orders = 0, lots = 0, priceLines = 0, animals = 0, invoices = 0, documents = 0, complements = 0;
};

// Why the options cannot make a database (dates past what an ISO date holds, a user named twice, ...);
// empty when they can.
QString seedOptionsProblem(const SeedOptions& options);

// Fills an empty ERP database with coherent demo data, the same for the same options. Throws
// std::invalid_argument when seedOptionsProblem names a problem.
SeedSummary seedDatabase(const QString& dir, const SeedOptions& options, const std::function<void(int done, int total)>& progress = {});

} // namespace erp
