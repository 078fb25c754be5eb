// Mapping of the ERP's receivable data (title, payer, beneficiary, bank account, collection agreement)
// onto the JSON keys and value types of the outside payment-slip service. Built at load, freed at unload.
#pragma once

#include <QString>
#include <memory>
#include <vector>

enum class TJSONTipoCampo { tpString, tpNumeric, tpInteger, tpBoolean, tpDate, tpDateTime, tpMoney };

class TDeDadosParaJSON {
public:
    TDeDadosParaJSON(QString ANomeColunaDataSet, QString ANomeColunaAPI, TJSONTipoCampo ATipoDoCampoJSon);

    const QString& NomeColunaDataSet() const { return FNomeColunaDataSet; }
    void setNomeColunaDataSet(const QString& v) { FNomeColunaDataSet = v; }
    const QString& NomeColunaAPI() const { return FNomeColunaAPI; }
    void setNomeColunaAPI(const QString& v) { FNomeColunaAPI = v; }
    TJSONTipoCampo TipoDoCampoJSON() const { return FTipoDoCampoJSON; }
    void setTipoDoCampoJSON(TJSONTipoCampo v) { FTipoDoCampoJSON = v; }

private:
    QString FNomeColunaDataSet;
    QString FNomeColunaAPI;
    TJSONTipoCampo FTipoDoCampoJSON;
};

// A text list whose entries each own one mapping object: insertion order, repeated keys allowed, keys
// compared without regard to letter case.
class TMappingList {
public:
    void Add(const QString& key, std::unique_ptr<TDeDadosParaJSON> object);
    int Count() const { return int(entries_.size()); }
    const QString& Strings(int i) const { return entries_.at(size_t(i)).key; }
    TDeDadosParaJSON* Objects(int i) const { return entries_.at(size_t(i)).object.get(); }
    // Position of the first entry with that key, or -1.
    int IndexOf(const QString& key) const;
    // Frees every entry's object from first to last, then the entries.
    void Clear();

private:
    struct Entry {
        QString key;
        std::unique_ptr<TDeDadosParaJSON> object;
    };
    std::vector<Entry> entries_;
};

extern TMappingList* ListaCamposTitulo;
extern TMappingList* ListaCamposImpressao;
extern TMappingList* ListaCamposCedente;
extern TMappingList* ListaCamposConta;
extern TMappingList* ListaCamposConvenio;

namespace UDeDadosParaJSON {
void initialization();
void finalization();
// Mapping objects alive (created and not yet freed), for checking that unload frees each one once.
int liveObjects();
} // namespace UDeDadosParaJSON
