// The kit's creatable classes, registered as "QbXmlKit.<class>".
#include "jobcost/qbxmlkit/AccountKit.h"
#include "jobcost/qbxmlkit/EntityKit.h"
#include "jobcost/qbxmlkit/EstimateKit.h"
#include "jobcost/qbxmlkit/InvoiceKit.h"
#include "jobcost/qbxmlkit/ItemKit.h"
#include "jobcost/qbxmlkit/KitClasses.h"
#include "jobcost/qbxmlkit/RequestKit.h"

namespace {

using platform::com::ClassEntry;
using namespace qbxmlkit;

// Makes the table row of one typed reference class. The class id and ProgID come from the traits,
// and the factory is the instance of QltTypedRefFactory for those same traits, so the three cannot
// drift apart between rows. The description and the threading model are shared by all the typed
// references.
template <class Traits>
ClassEntry ReferenceEntry()
{
    return {Traits::kCLSID, Traits::kProgID, nullptr, "qbXML list reference", "Apartment",
            &detail::QltTypedRefFactory<Traits>};
}

// Does the same for the item classes built from the one sales item template: non-inventory,
// service and other charge. Their rows differ only in what the traits supply, so a further item of
// this shape needs a traits type and one more call in kClasses, not a factory of its own.
template <class Traits>
ClassEntry SalesItemEntry()
{
    return {Traits::kCLSID, Traits::kProgID, nullptr, "qbXML item", "Apartment", &detail::QltSalesItemFactory<Traits>};
}

// Applied by QBXMLKIT_TYPED_REFERENCES to the names in its list. The name is pasted to its traits
// type, so QltParentRef would become ReferenceEntry<QltParentRefTraits>() with a comma after it.
// That comma must stay in the macro: the list is used inside the initializer of kClasses with no
// comma behind it, and without one the neighbouring rows would run together.
#define REFERENCE_ENTRY(name) ReferenceEntry<name##Traits>(),

// One row for each class that a client can create by class id or ProgID. A row holds the address
// of a factory function, so building the table creates no kit object. A request for
// QbXmlKit.QltAccount, for example, leads to detail::QltAccountFactory, which passes the wanted
// interface id and the out pointer on to FactoryOf<CQltAccount>. A new creatable class needs its
// factory declared in its kit header and a row here. The ids and ProgIDs are what clients ask for,
// so changing one breaks the clients that use it.
const ClassEntry kClasses[] = {
    {CLSID_clsMyErr, "QbXmlKit.clsMyErr", nullptr, "Job-cost error record", "Apartment", &detail::clsMyErrFactory},
    {CLSID_clsTrace, "QbXmlKit.clsTrace", nullptr, "Trace writer", "Apartment", &detail::clsTraceFactory},
    {CLSID_clsAppPathAccess, "QbXmlKit.clsAppPathAccess", nullptr, "Application folder of the kit", "Apartment",
     &detail::clsAppPathAccessFactory},
    {CLSID_clsXmlStringEscaping, "QbXmlKit.clsXmlStringEscaping", nullptr, "XML escaping", "Apartment",
     &detail::clsXmlStringEscapingFactory},
    {CLSID_QltXmlElement, "QbXmlKit.QltXmlElement", nullptr, "qbXML element", "Apartment",
     &detail::QltXmlElementFactory},
    {CLSID_QltXmlBuilder, "QbXmlKit.QltXmlBuilder", nullptr, "qbXML request builder", "Apartment",
     &detail::QltXmlBuilderFactory},
    {CLSID_QltXmlSdkWrapper, "QbXmlKit.QltXmlSdkWrapper", nullptr, "Accounting session", "Apartment",
     &detail::QltXmlSdkWrapperFactory},
    {CLSID_QltXmlProcessor, "QbXmlKit.QltXmlProcessor", nullptr, "qbXML kit entry object", "Apartment",
     &detail::QltXmlProcessorFactory},
    {CLSID_QltAddress, "QbXmlKit.QltAddress", nullptr, "qbXML address", "Apartment", &detail::QltAddressFactory},
    {CLSID_QltObjRef, "QbXmlKit.QltObjRef", nullptr, "qbXML list reference", "Apartment",
     &detail::QltObjRefFactory},
    QBXMLKIT_TYPED_REFERENCES(REFERENCE_ENTRY)
    {CLSID_QltCustomer, "QbXmlKit.QltCustomer", nullptr, "qbXML customer or job", "Apartment",
     &detail::QltCustomerFactory},
    {CLSID_QltCustomerCol, "QbXmlKit.QltCustomerCol", nullptr, "Customer store", "Apartment",
     &detail::QltCustomerColFactory},
    {CLSID_QltAccount, "QbXmlKit.QltAccount", nullptr, "qbXML account", "Apartment", &detail::QltAccountFactory},
    {CLSID_QltAccountCol, "QbXmlKit.QltAccountCol", nullptr, "qbXML account collection", "Apartment",
     &detail::QltAccountColFactory},
    {CLSID_QltSalesOrPurchase, "QbXmlKit.QltSalesOrPurchase", nullptr, "Item sales or purchase block", "Apartment",
     &detail::QltSalesOrPurchaseFactory},
    {CLSID_QltSalesAndPurchase, "QbXmlKit.QltSalesAndPurchase", nullptr, "Item sales and purchase block",
     "Apartment", &detail::QltSalesAndPurchaseFactory},
    {CLSID_QltItemInventory, "QbXmlKit.QltItemInventory", nullptr, "qbXML inventory item", "Apartment",
     &detail::QltItemInventoryFactory},
    SalesItemEntry<QltItemNonInventoryTraits>(),
    SalesItemEntry<QltItemServiceTraits>(),
    SalesItemEntry<QltItemOtherChargeTraits>(),
    {CLSID_QltItemSubtotal, "QbXmlKit.QltItemSubtotal", nullptr, "qbXML subtotal item", "Apartment",
     &detail::QltItemSubtotalFactory},
    {CLSID_QltItemDiscount, "QbXmlKit.QltItemDiscount", nullptr, "qbXML discount item", "Apartment",
     &detail::QltItemDiscountFactory},
    {CLSID_QltItemSalesTax, "QbXmlKit.QltItemSalesTax", nullptr, "qbXML sales-tax item", "Apartment",
     &detail::QltItemSalesTaxFactory},
    {CLSID_QltItemSalesTaxGroup, "QbXmlKit.QltItemSalesTaxGroup", nullptr, "qbXML sales-tax group item", "Apartment",
     &detail::QltItemSalesTaxGroupFactory},
    {CLSID_QltItemsCol, "QbXmlKit.QltItemsCol", nullptr, "qbXML item collection", "Apartment",
     &detail::QltItemsColFactory},
    {CLSID_QltItemGroup, "QbXmlKit.QltItemGroup", nullptr, "qbXML group item", "Apartment",
     &detail::QltItemGroupFactory},
    {CLSID_QltItemGroupLine, "QbXmlKit.QltItemGroupLine", nullptr, "qbXML group item line", "Apartment",
     &detail::QltItemGroupLineFactory},
    {CLSID_QltItemGroupLineCol, "QbXmlKit.QltItemGroupLineCol", nullptr, "qbXML group item lines", "Apartment",
     &detail::QltItemGroupLineColFactory},
    {CLSID_QltItemPayrollItemWage, "QbXmlKit.QltItemPayrollItemWage", nullptr, "qbXML payroll wage item",
     "Apartment", &detail::QltItemPayrollItemWageFactory},
    // The estimating program finds the library by this ProgID.
    {CLSID_QltPaymentMethod, "QbXmlKit.QltPaymentMethod", nullptr, "qbXML payment method", "Apartment",
     &detail::QltPaymentMethodFactory},
    {CLSID_QltItemPayment, "QbXmlKit.QltItemPayment", nullptr, "qbXML payment item", "Apartment",
     &detail::QltItemPaymentFactory},
    {CLSID_QltEstimate, "QbXmlKit.QltEstimate", nullptr, "qbXML estimate", "Apartment", &detail::QltEstimateFactory},
    {CLSID_QltEstimateLine, "QbXmlKit.QltEstimateLine", nullptr, "qbXML estimate line", "Apartment",
     &detail::QltEstimateLineFactory},
    {CLSID_QltEstimateLineCol, "QbXmlKit.QltEstimateLineCol", nullptr, "qbXML estimate lines", "Apartment",
     &detail::QltEstimateLineColFactory},
    {CLSID_QltEstimateLineGroup, "QbXmlKit.QltEstimateLineGroup", nullptr, "qbXML estimate line group", "Apartment",
     &detail::QltEstimateLineGroupFactory},
    {CLSID_QltEstimateLineGroupCol, "QbXmlKit.QltEstimateLineGroupCol", nullptr, "qbXML estimate line groups",
     "Apartment", &detail::QltEstimateLineGroupColFactory},
    {CLSID_QltInvoice, "QbXmlKit.QltInvoice", nullptr, "qbXML invoice", "Apartment", &detail::QltInvoiceFactory},
    {CLSID_QltInvoiceLine, "QbXmlKit.QltInvoiceLine", nullptr, "qbXML invoice line", "Apartment",
     &detail::QltInvoiceLineFactory},
    {CLSID_QltInvoiceLineCol, "QbXmlKit.QltInvoiceLineCol", nullptr, "qbXML invoice lines", "Apartment",
     &detail::QltInvoiceLineColFactory},
    {CLSID_QltInvoiceLineGroup, "QbXmlKit.QltInvoiceLineGroup", nullptr, "qbXML invoice line group", "Apartment",
     &detail::QltInvoiceLineGroupFactory},
    {CLSID_QltInvoiceLineGroupCol, "QbXmlKit.QltInvoiceLineGroupCol", nullptr, "qbXML invoice line groups",
     "Apartment", &detail::QltInvoiceLineGroupColFactory},
};

#undef REFERENCE_ENTRY

} // namespace

// Hands the table to the platform's server macro. It has to stand in this file and after the
// table, because kClasses is in an unnamed namespace and cannot be named from another source file.
// It also stays outside that namespace, so that functions the macro may define are not confined to
// this file.
TOLVANE_COM_SERVER(kClasses)
