#pragma once

#include "CliOptions.h"

#include <QByteArray>

#include <cstdio>

namespace norvex::cli {

// An article file as the batch reads it (bounded, never blocking on a pipe
// or a device): .docx as a document, anything else as text (UTF-8, else
// GBK). Throws Failure.
QString readArticleFile(const QString &path);

// Runs `rewrite`: prints the result on out, one line on err for any failure.
// Returns the exit status.
int runRewrite(const CliOptions &options, const QByteArray &standardInput, std::FILE *out, std::FILE *err);

} // namespace norvex::cli
