/*
 * Builds five lookup lists that pair database column names or JSON keys with the JSON field name
 * and value type used for them. Constant tables hold the pairs, initialization() turns each table
 * into a heap-allocated list behind a global pointer, and finalization() empties and deletes the
 * lists again. A lookup goes through IndexOf, so table order decides both positions and which of
 * several equal keys is found. A shared counter rises with each object constructed and falls as
 * Clear drops them, which lets liveObjects() show whether a teardown was complete.
 */
#include "UDeDadosParaJSON.h"

// These pointers are null before initialization() and again after finalization(), so a lookup is
// valid only between the two calls.
TMappingList* ListaCamposTitulo = nullptr;
TMappingList* ListaCamposImpressao = nullptr;
TMappingList* ListaCamposCedente = nullptr;
TMappingList* ListaCamposConta = nullptr;
TMappingList* ListaCamposConvenio = nullptr;

namespace {
// A plain int without locking: building or clearing lists from several threads at once would need
// outside synchronisation.
int g_live = 0;
}

TDeDadosParaJSON::TDeDadosParaJSON(QString ANomeColunaDataSet, QString ANomeColunaAPI, TJSONTipoCampo ATipoDoCampoJSon)
    : FNomeColunaDataSet(std::move(ANomeColunaDataSet)), FNomeColunaAPI(std::move(ANomeColunaAPI)), FTipoDoCampoJSON(ATipoDoCampoJSon)
{
    ++g_live;
}

// Takes ownership of the object and appends without looking for an equal key, so duplicates are
// kept in insertion order.
void TMappingList::Add(const QString& key, std::unique_ptr<TDeDadosParaJSON> object) { entries_.push_back({key, std::move(object)}); }

// Linear search that ignores case and returns the first match, or -1 when there is none. In the
// kTitulo list "valor" finds VALOR at 22, while an empty key finds the first row without a column,
// TituloCodDesconto at 25; the later rows without a column can be reached only by position.
int TMappingList::IndexOf(const QString& key) const
{
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].key.compare(key, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

void TMappingList::Clear()
{
    for (auto& e : entries_) {
        // An entry may hold a null pointer, which no constructor call counted, so only real
        // objects lower the counter.
        if (e.object)
            --g_live;
        e.object.reset();
    }
    entries_.clear();
}

namespace UDeDadosParaJSON {

namespace {

using T = TJSONTipoCampo;

// One table line for byColumn; the column text serves twice, as list key and as the object's
// column name.
struct Row {
    const char* column; // database column and list key ("" for none)
    const char* api;
    T type;
};

// VALOR is the only row typed tpMoney; dates, rates and day counts are all tpString. Moving a row
// shifts the index IndexOf returns for those around it.
const Row kTitulo[] = {
    {"LOCAL_PAGAMENTO", "TituloLocalPagamento", T::tpString},
    {"CONTA_CORRENTE_DEFAULT", "CedenteContaNumero", T::tpString},
    {"DIGITO_CONTA_CORRENTE_DEFAULT", "CedenteContaNumeroDV", T::tpString},
    {"ID_ESPECIE_COBRANCA", "CedenteConvenioNumero", T::tpString},
    {"CODIGO_BANCO", "CedenteContaCodigoBanco", T::tpString},
    {"CNPJ_CLIENTE", "SacadoCPFCNPJ", T::tpString},
    {"EMAIL_FINANCEIRO", "SacadoEmail", T::tpString},
    {"ENDERECO_NUMERO_PLUGBOLETO", "SacadoEnderecoNumero", T::tpString},
    {"BAIRRO", "SacadoEnderecoBairro", T::tpString},
    {"CEP", "SacadoEnderecoCep", T::tpString},
    {"CIDADE", "SacadoEnderecoCidade", T::tpString},
    {"COMPLEMENTO_CEDENTE", "SacadoEnderecoComplemento", T::tpString},
    {"ENDERECO", "SacadoEnderecoLogradouro", T::tpString},
    {"SacadoEnderecoPais", "SacadoEnderecoPais", T::tpString},
    {"UF", "SacadoEnderecoUf", T::tpString},
    {"NOME_CLIENTE", "SacadoNome", T::tpString},
    {"SacadoTelefone", "SacadoTelefone", T::tpString},
    {"SacadoCelular", "SacadoCelular", T::tpString},
    {"DATA_EMISSAO", "TituloDataEmissao", T::tpString},
    {"DATA_VENCIMENTO", "TituloDataVencimento", T::tpString},
    {"NUMERO_TITULO_BANCO", "TituloNossoNumero", T::tpString},
    {"NUMERO_TITULO", "TituloNumeroDocumento", T::tpString},
    {"VALOR", "TituloValor", T::tpMoney},
    {"ACEITE_COBRANCA", "TituloAceite", T::tpString},
    {"TituloDocEspecie", "TituloDocEspecie", T::tpString},
    {"", "TituloCodDesconto", T::tpString},
    {"DATA_DESCONTO", "TituloDataDesconto", T::tpString},
    {"DESCONTO", "TituloValorDescontoTaxa", T::tpString},
    {"", "TituloCodDesconto2", T::tpString},
    {"", "TituloDataDesconto2", T::tpString},
    {"", "TituloValorDescontoTaxa2", T::tpString},
    {"", "TituloCodigoJuros", T::tpString},
    {"", "TituloDataJuros", T::tpString},
    {"", "TituloValorJuros", T::tpString},
    {"TituloCodigoMulta", "TituloCodigoMulta", T::tpString},
    {"TituloDataMulta", "TituloDataMulta", T::tpString},
    {"MULTA", "TituloValorMultaTaxa", T::tpString},
    {"TituloCodProtesto", "TituloCodProtesto", T::tpString},
    {"DIAS_PROTESTO", "TituloPrazoProtesto", T::tpString},
    {"", "TituloCodBaixaDevolucao", T::tpString},
    {"", "TituloPrazoBaixa", T::tpString},
    {"", "TituloSacadorAvalista", T::tpString},
    {"", "TituloSacadorAvalistaEndereco", T::tpString},
    {"", "TituloSacadorAvalistaCidade", T::tpString},
    {"", "TituloSacadorAvalistaCEP", T::tpString},
    {"", "TituloSacadorAvalistaUF", T::tpString},
    {"", "TituloInscricaoSacadorAvalista", T::tpString},
    {"", "TituloEmissaoBoleto", T::tpString},
    {"", "TituloCategoria", T::tpString},
    {"", "TituloPostagemBoleto", T::tpString},
    {"", "TituloCodEmissaoBloqueto", T::tpString},
    {"", "TituloOutrosAcrescimos", T::tpString},
    {"", "TituloInformacoesAdicionais", T::tpString},
    {"", "TituloInstrucoes", T::tpString},
    {"", "TituloParcela", T::tpString},
    {"", "TituloVariacaoCarteira", T::tpString},
    {"", "TituloCodigoReferencia", T::tpString},
    {"", "TituloTipoCobranca", T::tpString},
};

const Row kImpressao[] = {{"TIPO_IMPRESSAO_PLUGBOLETO", "TipoImpressao", T::tpInteger}};

// The three lists below are keyed by the JSON key; their objects carry only the type.
const std::pair<const char*, T> kCedente[] = {
    {"CedenteRazaoSocial", T::tpString},
    {"CedenteNomeFantasia", T::tpString},
    {"CedenteCPFCNPJ", T::tpString},
    {"CedenteEnderecoLogradouro", T::tpString},
    {"CedenteEnderecoNumero", T::tpString},
    {"CedenteEnderecoComplemento", T::tpString},
    {"CedenteEnderecoBairro", T::tpString},
    {"CedenteEnderecoCEP", T::tpString},
    {"CedenteEnderecoCidadeIBGE", T::tpString},
    {"CedenteTelefone", T::tpString},
    {"CedenteEmail", T::tpString},
};
const std::pair<const char*, T> kConta[] = {
    {"ContaCodigoBanco", T::tpString},
    {"ContaAgencia", T::tpString},
    {"ContaAgenciaDV", T::tpString},
    {"ContaNumero", T::tpString},
    {"ContaNumeroDV", T::tpString},
    {"ContaTipo", T::tpString},
    {"ContaCodigoBeneficiario", T::tpString},
    {"ContaCodigoEmpresa", T::tpString},
    {"ContaValidacaoAtiva", T::tpBoolean},
    {"ContaImpressaoAtualizada", T::tpBoolean},
};
// Types are mixed here, so a new row needs its own check: Conta and ConvenioDensidaDeRemessa are
// integers, while ConvenioNumero and ConvenioNumeroRemessa are strings.
const std::pair<const char*, T> kConvenio[] = {
    {"ConvenioNumero", T::tpString},
    {"ConvenioDescricao", T::tpString},
    {"ConvenioCarteira", T::tpString},
    {"ConvenioEspecie", T::tpString},
    {"ConvenioPadraoCNAB", T::tpString},
    {"ConvenioReiniciarDiariamente", T::tpBoolean},
    {"ConvenioNumeroRemessa", T::tpString},
    {"ConvenioUtilizaVan", T::tpBoolean},
    {"Conta", T::tpInteger},
    {"ConvenioDensidaDeRemessa", T::tpInteger},
    {"ConvenioApiId", T::tpString},
    {"ConvenioApiKey", T::tpString},
    {"ConvenioApiSecret", T::tpString},
    {"ConvenioEstacao", T::tpString},
    {"ConvenioNossoNumeroBanco", T::tpBoolean},
};

// N is deduced from the array, so a row added to a table is picked up without a count to update.
// The caller owns the returned list.
template <size_t N>
TMappingList* byColumn(const Row (&rows)[N])
{
    auto* list = new TMappingList;
    for (const Row& r : rows)
        list->Add(QString::fromLatin1(r.column), std::make_unique<TDeDadosParaJSON>(QString::fromLatin1(r.column), QString::fromLatin1(r.api), r.type));
    return list;
}

// Both names inside the object stay empty, so code that needs the JSON name has to take it from
// the list key.
template <size_t N>
TMappingList* byJsonKey(const std::pair<const char*, T> (&rows)[N])
{
    auto* list = new TMappingList;
    for (const auto& [key, type] : rows)
        list->Add(QString::fromLatin1(key), std::make_unique<TDeDadosParaJSON>(QString(), QString(), type));
    return list;
}

// Takes the pointer by reference so that the global itself becomes null; a second call then
// returns at once instead of deleting twice.
void release(TMappingList*& list)
{
    if (!list)
        return;
    // Clear has to come before delete, because it is the step that lowers the live counter.
    list->Clear();
    delete list;
    list = nullptr;
}

} // namespace

// Overwrites the five pointers without looking at them, so finalization() must run before this is
// called again.
void initialization()
{
    ListaCamposTitulo = byColumn(kTitulo);
    ListaCamposImpressao = byColumn(kImpressao);
    ListaCamposCedente = byJsonKey(kCedente);
    ListaCamposConta = byJsonKey(kConta);
    ListaCamposConvenio = byJsonKey(kConvenio);
}

void finalization()
{
    release(ListaCamposTitulo);
    release(ListaCamposImpressao);
    release(ListaCamposCedente);
    release(ListaCamposConta);
    release(ListaCamposConvenio);
}

// Starting from zero, initialization() brings this to 95 (58 + 1 + 11 + 10 + 15 rows), and
// finalization() takes those 95 off again.
int liveObjects() { return g_live; }

} // namespace UDeDadosParaJSON
