// The kit's error numbers: the object-error base plus 20000 + k, as callers and logs see them.
#pragma once

#include "jobcost/qbxmlkit/Runtime.h"

namespace qbxmlkit {

// Names keep their published spelling; PARING and TOO_MANY_OPEN_TRACE_FILES share one number.
enum ERROR_NUMBER : int32_t {
    COMPANY_FILE_NOT_FOUND = kObjectErrorBase + 20001,
    QLT_XML_PROCESSOR_IMPROPERLY_INITIONALIZED = kObjectErrorBase + 20002,
    MISMATCH = kObjectErrorBase + 20003,
    COMPANY_FILE_PATH_IMPROPERLY_INITIALIZED = kObjectErrorBase + 20004,
    JOB_STATUS = kObjectErrorBase + 20005,
    TYPE_ACCOUNT = kObjectErrorBase + 20006,
    TYPE_AMOUNT = kObjectErrorBase + 20007,
    TYPE_BOOL = kObjectErrorBase + 20008,
    TYPE_DATE = kObjectErrorBase + 20009,
    TYPE_DATETIME = kObjectErrorBase + 20010,
    TYPE_INT = kObjectErrorBase + 20011,
    TYPE_PRICE = kObjectErrorBase + 20012,
    TYPE_QUNANTITY = kObjectErrorBase + 20013,
    TYPE_TIME_INTERVAL = kObjectErrorBase + 20014,
    TYPE_ID = kObjectErrorBase + 20015,
    TYPE_STRING = kObjectErrorBase + 20016,
    TYPE_WAGE = kObjectErrorBase + 20017,
    PARING = kObjectErrorBase + 20020,
    TOO_MANY_OPEN_TRACE_FILES = kObjectErrorBase + 20020,
    CANT_ADD_TO_QB_ITEM = kObjectErrorBase + 20022,
    CANT_ADD_TO_QB_CUSTOMER = kObjectErrorBase + 20023,
    CANT_ADD_TO_QB_JOB = kObjectErrorBase + 20024,
    CANT_ADD_TO_QB_ESTIMATE = kObjectErrorBase + 20025,
    CANT_ADD_TO_QB_INVOICE = kObjectErrorBase + 20026,
    CANT_ADD_TO_QB_ACCOUNT = kObjectErrorBase + 20027,
};

} // namespace qbxmlkit
