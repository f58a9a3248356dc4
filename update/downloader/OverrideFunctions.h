// The handlers of the override language's function table: each evaluates its call item's
// parameters itself and throws an Error value (E_UNEXPECTED and a message) on failure.
#pragma once

#include "update/downloader/OverrideExpression.h"

COverrideExpression& ExecAND(const COverrideExpression& call, COverrideExpression& result, CSymbolTable& symbols);
COverrideExpression& ExecOR(const COverrideExpression& call, COverrideExpression& result, CSymbolTable& symbols);
COverrideExpression& ExecXOR(const COverrideExpression& call, COverrideExpression& result, CSymbolTable& symbols);
COverrideExpression& ExecNOT(const COverrideExpression& call, COverrideExpression& result, CSymbolTable& symbols);
COverrideExpression& ExecConCat(const COverrideExpression& call, COverrideExpression& result, CSymbolTable& symbols);
COverrideExpression& ExecIIFS(const COverrideExpression& call, COverrideExpression& result, CSymbolTable& symbols);
COverrideExpression& ExecIIFB(const COverrideExpression& call, COverrideExpression& result, CSymbolTable& symbols);
COverrideExpression& ExecIIFN(const COverrideExpression& call, COverrideExpression& result, CSymbolTable& symbols);
COverrideExpression& ExecIsUnderstood(const COverrideExpression& call, COverrideExpression& result,
                                      CSymbolTable& symbols);
// FileExists and FileVersionAtLeast answer false, traced, for a path outside the symbol table's
// project folder.
COverrideExpression& ExecFileVersionAtLeast(const COverrideExpression& call, COverrideExpression& result,
                                            CSymbolTable& symbols);
COverrideExpression& ExecFileExists(const COverrideExpression& call, COverrideExpression& result, CSymbolTable& symbols);
COverrideExpression& ExecAddPathSep(const COverrideExpression& call, COverrideExpression& result, CSymbolTable& symbols);
COverrideExpression& ExecSET(const COverrideExpression& call, COverrideExpression& result, CSymbolTable& symbols);
COverrideExpression& ExecGetVar(const COverrideExpression& call, COverrideExpression& result, CSymbolTable& symbols);
