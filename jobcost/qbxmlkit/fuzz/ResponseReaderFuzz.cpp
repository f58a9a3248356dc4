/*
 * Splits the input into element names and a response text, then drives the kit's readers over that
 * text and aborts when a promise about their results is broken. The names steer the direct element
 * reading, and the first one also serves as request id for the entities. Estimates and invoices
 * are read twice, with and without the search index, and both outcomes must agree. The customer
 * store is written out and read back. Kit errors are accepted only where a try surrounds the call.
 * The indexing switch is shared state and must be on again after each comparison.
 */
#include "ResponseReaderFuzz.h"

#include "jobcost/qbxmlkit/AccountKit.h"
#include "jobcost/qbxmlkit/EntityKit.h"
#include "jobcost/qbxmlkit/EstimateKit.h"
#include "jobcost/qbxmlkit/InvoiceKit.h"
#include "jobcost/qbxmlkit/ItemKit.h"
#include "jobcost/qbxmlkit/RequestKit.h"
#include "jobcost/qbxmlkit/Runtime.h"
#include "jobcost/qbxmlkit/TextSearch.h"
#include "jobcost/qbxmlkit/basCommonProcs.h"
#include "jobcost/qbxmlkit/basGlobals.h"

#include <cstdlib>
#include <type_traits>
#include <string>
#include <vector>

using namespace qbxmlkit;

namespace {

// A broken promise of the reader is a crash, so the fuzzer reports it.
void Expect(bool condition)
{
    // An abort is no exception, so the _com_error handlers around many of these checks cannot
    // swallow it, and unlike assert it stays active under NDEBUG.
    if (!condition) std::abort();
}

// Positions count from 1, with 0 also allowed and one past the end as the upper bound: a text of 5
// characters permits 0 to 6.
bool WithinText(int32_t position, const std::string& text)
{
    return position >= 0 && static_cast<size_t>(position) <= text.size() + 1;
}

// An entity's answer reading: positions stay within the text, the dump follows.
template <class Entity>
void ReadOne(const ComPtr<Entity>& entity, const std::string& text, const std::string& requestId)
{
    // Outside the try on purpose of the check: nothing in this file catches an error from here, so
    // a refused id does not pass as an expected outcome.
    entity->RequestID(requestId);
    try {
        Expect(WithinText(entity->ParseRs(text), text));
        (void)entity->PrintOut();
    } catch (const _com_error&) {
    }
}

// The outcome of reading text into a transaction as the exporter leaves it (lines under keys of
// its own, one with a description an answer may match): where reading ended or its error, then
// what the transaction holds. Reading never removes a line.
template <class T>
std::string ReadTransaction(const ComPtr<T>& t, const std::string& text, const std::string& requestId)
{
    std::string outcome;
    try {
        if constexpr (std::is_same_v<T, IQltEstimate>) {
            t->EstimateLines()->Add("1")->Desc("Haul away");
            t->EstimateLines()->Add("2")->ItemRef()->FullName("Concrete");
        } else {
            t->InvoiceLines()->Add("1")->Desc("Haul away");
            t->InvoiceLines()->Add("2")->ServiceDate("2026-01-05");
        }
        t->RequestID(requestId);
    } catch (const _com_error&) {
        // Filling a fresh transaction does not depend on the response text, so an error here
        // counts as a broken promise, not as an outcome.
        std::abort();
    }
    try {
        int32_t ended = t->ParseRs(text);
        Expect(WithinText(ended, text));
        outcome = std::to_string(ended);
    } catch (const _com_error& e) {
        // The error becomes part of the outcome, so the indexed and the scanning run must also
        // fail in the same way. What was read before the error is still dumped below.
        outcome = "error " + std::to_string(ErrNumber(e)) + " " + e.Description();
    }
    auto show = [&](auto& lines, auto& groups) {
        // Two lines were added beforehand, so fewer than two means that reading removed one.
        Expect(lines.Count() >= 2);
        for (int32_t i = 1; i <= lines.Count(); ++i) outcome += "|" + lines.Item(i)->PrintOut();
        for (int32_t i = 1; i <= groups.Count(); ++i) outcome += "|" + groups.Item(i)->PrintOut();
    };
    if constexpr (std::is_same_v<T, IQltEstimate>) {
        outcome += "|" + t->PrintOut();
        show(*t->EstimateLines().Get(), *t->EstimateLineGroups().Get());
    } else {
        outcome += "|" + t->TxnID() + "|" + t->IsPending() + "|" + t->AppliedAmount() + "|" +
                   t->ShipAddress()->PrintOut() + "|" + t->ARAccountRef()->PrintOut();
        // Whatever the answer holds, the line under key "2" must still be found and keep the date
        // it was given.
        Expect(t->InvoiceLines()->Item("2")->ServiceDate() == "2026-01-05");
        show(*t->InvoiceLines().Get(), *t->InvoiceLineGroups().Get());
    }
    return outcome;
}

// Estimates and invoices read the same whether their searches go through the index or scan.
void ReadTransactions(const std::string& text, const std::string& requestId)
{
    // Each run gets a new transaction, so nothing read by the first can colour the second.
    std::string indexed = ReadTransaction(NewQltEstimate(), text, requestId);
    detail::SetSearchIndexing(false);
    std::string scanned = ReadTransaction(NewQltEstimate(), text, requestId);
    // Switched back before the comparison, so that the invoices' first run uses the index again.
    detail::SetSearchIndexing(true);
    Expect(indexed == scanned);

    indexed = ReadTransaction(NewQltInvoice(), text, requestId);
    detail::SetSearchIndexing(false);
    scanned = ReadTransaction(NewQltInvoice(), text, requestId);
    detail::SetSearchIndexing(true);
    Expect(indexed == scanned);
}

// The answer reading of customers, accounts, items, estimates and invoices, and the customer store's
// readers. A store that was read writes a text that reads back to the same store.
void ReadEntities(const std::string& text, const std::string& requestId)
{
    for (const std::string& id : {std::string(), requestId}) {
        ReadOne(NewQltCustomer(), text, id);
        ReadOne(NewQltAccount(), text, id);
        ReadOne(NewQltItemInventory(), text, id);
        ReadOne(NewQltSalesItem<QltItemNonInventoryTraits>(), text, id);
        ReadOne(NewQltSalesItem<QltItemServiceTraits>(), text, id);
        ReadOne(NewQltSalesItem<QltItemOtherChargeTraits>(), text, id);
        ReadOne(NewQltItemSubtotal(), text, id);
        ReadOne(NewQltItemDiscount(), text, id);
        ReadOne(NewQltItemSalesTax(), text, id);
        ComPtr<IQltItemSalesTaxGroup> group = NewQltItemSalesTaxGroup();
        // Added before reading, so the answer meets a group that already holds a reference.
        group->ItemSalesTaxRefs()->Add(VARIANT::I4(udItemSalesTax));
        ReadOne(group, text, id);
        ReadOne(NewQltItemGroup(), text, id);
        ReadOne(NewQltItemPayrollItemWage(), text, id);
        ReadOne(NewQltItemPayment(), text, id);
        ReadTransactions(text, id);
    }
    try {
        Expect(WithinText(NewQltCustomer()->ParseCustInfo(text), text));
    } catch (const _com_error&) {
    }
    ComPtr<IQltCustomerCol> kept = NewQltCustomerCol();
    (void)kept->ParseCustInfo(text);
    ComPtr<IQltCustomerCol> store = NewQltCustomerCol();
    bool added = store->ParseCustInfoUnEscaped(text);
    // The reader must return true exactly when the store ends up with at least one customer.
    Expect(added == (store->Count() > 0));
    std::string written = store->BuildCustInfoXML();
    ComPtr<IQltCustomerCol> again = NewQltCustomerCol();
    // Compared with added rather than true, because the text of an empty store must also read back
    // as empty.
    Expect(again->ParseCustInfoUnEscaped(written) == added);
    Expect(again->Count() == store->Count());
    Expect(again->BuildCustInfoXML() == written);
}

} // namespace

int FuzzResponseReader(const uint8_t* data, size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t lineEnd = input.find('\n');
    // Without a line break the whole input is names and the response is empty.
    std::string names = input.substr(0, lineEnd);
    std::string text = lineEnd == std::string::npos ? std::string() : input.substr(lineEnd + 1);

    std::vector<std::string> elements;
    // Empty names are skipped: "A||B" gives A and B. The bound includes names.size() because a
    // trailing bar puts start there, where substr is still valid and returns an empty name.
    for (size_t start = 0; start <= names.size();) {
        size_t bar = names.find('|', start);
        std::string name = names.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (!name.empty()) elements.push_back(name);
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    // The modulo below and elements[0] need at least one name.
    if (elements.empty()) elements.push_back("Name");

    // The session's status reading and the whole-response unescaping.
    (void)detail::ParseStatusCode(text);
    // Created once and kept for all later calls of this function.
    static ComPtr<IQltXmlBuilder> builder = NewQltXmlBuilder();
    (void)builder->IsSuccessRs(text, elements[0]);
    (void)builder->IsSuccessRs(text, "");
    try {
        Expect(XMLUnEscape(text).size() <= text.size());
    } catch (const _com_error&) {
    }

    int read = 0;
    int32_t found = 0, cursor = 1;
    // Four rounds over the names, at most 256 reads, which bounds the time for long name lists: 3
    // names give 12 reads, 100 names give 256.
    for (size_t i = 0; i < elements.size() * 4 && i < 256; ++i) {
        const std::string& name = elements[i % elements.size()];
        try {
            std::string value = getElementValue(text, name, found, cursor, (i & 1) != 0, "<Ret>");
            Expect(found >= 0 && static_cast<size_t>(found) <= text.size() + 1);
            Expect(cursor >= 0 && static_cast<size_t>(cursor) <= text.size() + 1);
            Expect(value.size() <= text.size());
            if (!value.empty()) {
                ++read;
                std::string plain = XMLUnEscape(value);
                Expect(plain.size() <= value.size());
                // Escaping drops the five bytes Windows-1252 leaves unassigned; the rest comes back.
                std::string kept;
                for (const char c : plain) {
                    // char may be signed, and a negative value would never equal 0x81 and the
                    // others.
                    const unsigned char b = static_cast<unsigned char>(c);
                    if (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D) kept += c;
                }
                // Starts from plain, not value, since XML can escape one character in several ways
                // and value itself need not come back.
                Expect(XMLUnEscape(XMLEscape(plain)) == kept);
            }
        } catch (const _com_error&) {
            // A failed read may leave the cursor anywhere, so the next name starts at the
            // beginning.
            cursor = 1;
        }
        if (cursor < 1) cursor = 1;
    }

    ReadEntities(text, elements[0]);
    return read;
}
