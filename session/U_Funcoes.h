// Routines that ask the database session about its context. Each runs one statement on a short-lived
// query over "Data_Base" and caches nothing.
#pragma once

#include "sysutils/SysUtils.h"

#include <QImage>
#include <QString>
#include <QVariant>
#include <optional>

// The host's connection parameters as NAME=VALUE lines, each ended by CR LF; the rows are deleted after
// they have all been read.
QString ParametrosSessao();
sys::TDateTime DataHoraServidor();
QString UsuarioBanco();
// The session's current company as a 32-bit integer.
QVariant EmpresaAtual();
// The company's legal name with a to z raised (accented letters kept), "<Todas>" for codes <= 0.
QString NomeEmpresa(double codigo);
// The current company's logo, or none; never raises.
std::optional<QImage> LogotipoEmpresa();
// result <- first column of the first row of SELECT column FROM table WHERE keyColumn = :1 [AND (condition)],
// or Null. Table and column names are the callers' fixed texts; the key is bound as text.
void BuscaCampo(const QString& tabela, const QString& campo, const QString& campoChave, QVariant& resultado, const QVariant& valorChave,
    const QString& condicao = QString());
