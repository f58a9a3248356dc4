// The first byte of a model-text input names the parser the rest goes to.
#pragma once

enum ModelTextKind : unsigned char {
    kMetafileHeader = 0,
    kUnitList = 1,
    kAreaFactorTable = 2,
    kMatrixIds = 3,
    kAttributes = 4,
    kTaggedLine = 5, // tag, a tab, then the line's data
    kMoney = 6,
    kHtmlTokens = 7,
    kModelTextKinds = 8,
};
