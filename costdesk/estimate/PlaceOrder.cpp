#include "costdesk/estimate/PlaceOrder.h"

#include "costdesk/paragraphs/Xml.h"
#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/estimate/EstimateDoc.h"
#include "costdesk/estimate/EstimateLineTypes.h"
#include "costdesk/estimate/OrderFromDlg.h"
#include "platform/ui/ui.h"

namespace {

using estimate_lines::kEstimateCostType;

void ShowOrderFailed()
{
    platform::ui::MessageBox(LoadEstimateString(IDS_ORDER_FAILED), DocumentServices().GetAppTitle(), platform::ui::MB_OK | platform::ui::MB_ICONSTOP);
}

// The order interface of a cached add-in; null when it is not running, does not take orders or
// cannot be asked.
platform::com::ComPtr<IOrderAddIn> OrderObjectOf(const CLSID& clsid)
{
    try {
        return AddInCache().FindOrderObject(clsid);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

bool CEstimateOrderService::HasOrderTargets() const { return m_document.HasOrderTargets() != FALSE; }

void CEstimateOrderService::OrderNow() { m_document.OrderFromVendor(); }

void CEstimateDoc::OnPlaceOrder(UINT id)
{
    if (id < ID_PLACE_ORDER_FIRST || id > ID_PLACE_ORDER_LAST) return;
    const CLSID clsid = GetOrderTargetClsid(this, id);
    PlaceOrder(OrderObjectOf(clsid).Get(), clsid);
}

void CEstimateDoc::OrderFromVendor()
{
    RefreshOrderTargets();
    const COrderTargetList& targets = m_orderTargets;
    if (targets.GetCount() == 0) {
        platform::ui::MessageBox(LoadEstimateString(IDS_NOTHING_TO_ORDER), DocumentServices().GetAppTitle(), platform::ui::MB_OK);
        return;
    }
    COrderTarget chosen = targets.GetAt(0);
    if (targets.GetCount() > 1) {
        std::unique_ptr<COrderFromDlg> dialog = CreateOrderFromDlg();
        if (!dialog) return;
        dialog->SetOrderTargets(targets);
        if (dialog->DoModal() != platform::ui::IDOK) return;
        chosen = dialog->GetChosenTarget();
    }
    PlaceOrder(OrderObjectOf(chosen.clsid).Get(), chosen.clsid);
}

void CEstimateDoc::PlaceOrder(IOrderAddIn* target, const CLSID& clsid)
{
    if (!target) return;
    // Hostile add-in data ends the order before anything is repriced or the add-in is asked.
    if (std::u16string probe = GetAddInData(clsid); !BuildUserEnvironmentData(probe, platform::OleDateTime::Null())) {
        platform::ui::MessageBox(LoadEstimateString(IDS_ADDIN_DATA_TOO_LARGE), DocumentServices().GetAppTitle(),
                                 platform::ui::MB_OK | platform::ui::MB_ICONSTOP);
        return;
    }
    platform::com::ComPtr<IOrderAddIn> addIn(target);
    // Every step talks to the add-in, the repricing included: any failure ends the order with
    // one message and leaves the estimate as far as it got.
    try {
        platform::OleDateTime priceDate = platform::OleDateTime::Null();
        CActiveMatrixMap matrices;
        std::set<CLSID, GuidLess> needed;
        if (DocumentServices().CollectActiveMatrices(matrices) && SendOrderItems(addIn.Get(), needed) &&
            !needed.empty()) {
            std::shared_ptr<CMatrixClient> client = matrices.Find(*needed.begin());
            if (client) client->OfferPriceUpdate();
            if (!client || FAILED(client->GetInfoDate(priceDate))) priceDate = platform::OleDateTime::Null();
            matrices.RemoveAll();
            // Collects the current factors anew (saying so when it cannot), applies them and
            // recalculates.
            OnRepriceEstimate();
            SendOrderItems(addIn.Get(), needed);
        }

        std::u16string author = GetAuthorInfoText();
        std::u16string reserved;
        std::u16string data = GetAddInData(clsid);
        BuildUserEnvironmentData(data, priceDate);
        int32_t changed = 0;
        CheckAddInCall(addIn->SubmitOrder(&author, &reserved, &data, &changed), addIn.Get(), IOrderAddIn::kIID);
        if (changed) {
            SetAuthorInfoText(author);
            SetAddInData(clsid, data);
        }
    } catch (const std::exception&) {
        ShowOrderFailed();
    }
}

bool CEstimateDoc::SendOrderItems(IOrderAddIn* addIn, std::set<CLSID, GuidLess>& matrices)
{
    if (!addIn) return false;
    platform::com::ComPtr<IOrderAddIn> held(addIn);
    matrices.clear();
    bool result = false;
    int32_t unused = 0;
    CheckAddInCall(held->BeginEstimateLines(&unused), held.Get(), IOrderAddIn::kIID);
    for (POSITION pos = m_paragraphs.GetHeadPosition(); pos;) {
        const CParagraph* p = m_paragraphs.GetNext(pos);
        if (p->GetType() != kEstimateCostType) continue;
        AddInOrderItem item;
        p->FillOrderItem(item);
        if (item.matrixId.empty()) continue;
        if (!OfferOrderItem(held.Get(), item)) continue;
        result = true;
        CLSID clsid;
        if (SUCCEEDED(platform::com::CLSIDFromString(item.matrixId, &clsid))) matrices.insert(clsid);
    }
    return result;
}

void CEstimateDoc::GetOrderItems(std::vector<AddInOrderItem>& items) const
{
    items.clear();
    for (POSITION pos = m_paragraphs.GetHeadPosition(); pos;) {
        const CParagraph* p = m_paragraphs.GetNext(pos);
        if (p->GetType() != kEstimateCostType) continue;
        items.emplace_back();
        p->FillOrderItem(items.back());
    }
}

bool CEstimateDoc::BuildUserEnvironmentData(std::u16string& data, const platform::OleDateTime& date)
{
    // The reader loads no DTD and resolves no external entity.
    XmlDocument document(data);
    XmlElement root = !data.empty() && document.Parse() ? document.GetRoot() : XmlElement();
    if (document.IsOverLimit()) return false;
    if (root.IsNull() || root.IsText() || root.GetName().empty()) root = XmlElement(u"Data");
    // Month/day/year without leading zeros, whatever the user's locale.
    std::string text;
    if (date.IsValid())
        text = std::to_string(date.GetMonth()) + "/" + std::to_string(date.GetDay()) + "/" +
               std::to_string(date.GetYear());
    XmlElement environment(u"UserEnvironmentData");
    environment.SetAttribute(u"PriceFileEffectiveDate", platform::Cp1252ToUtf16(text));
    root.AppendChild(environment);
    data = root.ToXml(0);
    return true;
}

namespace {

std::string WithThousands(size_t value)
{
    std::string digits = std::to_string(value);
    for (size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
    return digits;
}

} // namespace

std::string CEstimateDoc::AuthorInfoPastBound(const CAuthorProjectInfo& info, unsigned id) const
{
    if (info.FitsReader()) return {};
    return platform::ui::FormatString(LoadEstimateString(id), {platform::Utf16ToCp1252(info.LongestFieldName()),
                                                               WithThousands(info.WrittenLength()),
                                                               WithThousands(XmlReadLimits::kMaxLength)});
}

bool CEstimateDoc::AuthorInfoFitsFile()
{
    // The text the file held is written again as it was.
    if (AuthorInfoKeptAsRead()) return true;
    const std::string question = AuthorInfoPastBound(m_authorInfo, IDS_AUTHOR_INFO_NOT_SAVED);
    if (question.empty()) return true;
    // There is no editor for these fields here: the way on is the field cut to fit, once the
    // user has said so; No leaves the file as it was.
    if (platform::ui::MessageBox(question, DocumentServices().GetAppTitle(),
                                 platform::ui::MB_YESNO | platform::ui::MB_ICONEXCLAMATION) != platform::ui::IDYES)
        return false;
    m_authorInfo.CutToFit();
    SetModifiedFlag(TRUE);
    return true;
}

std::u16string CEstimateDoc::GetAuthorInfoText() { return CAuthorInfo::GetXmlText(m_authorInfo); }

std::u16string CEstimateDoc::GetAddInData(const CLSID& clsid)
{
    // The entry is kept, empty, so the next save writes the add-in's stream.
    return m_addInData[clsid];
}

BOOL CEstimateDoc::SetAuthorInfoText(const std::u16string& xml)
{
    // The text is applied to a copy first: its fields may be short as given and long as stored
    // (every character past ASCII is written as a reference).
    CAuthorProjectInfo changed = m_authorInfo;
    std::string refusal;
    if (!changed.ParseAuthorProjectInfoXml(xml)) {
        refusal = LoadEstimateString(IDS_AUTHOR_INFO_UNREADABLE);
    } else {
        refusal = AuthorInfoPastBound(changed, IDS_AUTHOR_INFO_TOO_LONG);
    }
    if (!refusal.empty()) {
        platform::ui::MessageBox(refusal, DocumentServices().GetAppTitle(),
                                 platform::ui::MB_OK | platform::ui::MB_ICONSTOP);
        return FALSE;
    }
    CAuthorInfo::SetDefault(m_authorInfo, xml);
    SetModifiedFlag(TRUE);
    return TRUE;
}

BOOL CEstimateDoc::SetAddInData(const CLSID& clsid, const std::u16string& data)
{
    m_addInData[clsid] = data;
    SetModifiedFlag(TRUE);
    return TRUE;
}
