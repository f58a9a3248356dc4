#!/usr/bin/env python3
"""The sample job's estimate against exact decimal arithmetic.

  check_job_totals.py JOB SAMPLEBOOK.txt SAMPLELABOR.txt SAMPLE.est

Reads the job description and the costbook source (not the compiled book, not the program),
prices every item in Decimal from the costbook's printed unit costs and the quantities of the
job, and checks the estimate file's job-cost text (stream QLT-PLAIN, read with olefile) line by
line: each cost line's unit costs and extensions, each subtotal marker, the estimate subtotal,
overhead, profit, the estimate total, the tax on materials and the grand total. Prints the
figures it checked; exits 1 with every difference listed."""
import sys
from decimal import Decimal, ROUND_HALF_UP

CENT = Decimal("0.01")
ZERO = Decimal(0)


def cents(x):
    return x.quantize(CENT, rounding=ROUND_HALF_UP)


def number(text):
    return Decimal(text.replace(",", ""))


# ---- the costbook source ----

HOURLY = ("5HUT", "6HUET", "6HUTS")
MULTI = {  # kind: (has unit, has craft, category)
    "2M": (False, False, "M"), "3E": (False, False, "E"), "3M": (False, False, "M"), "3UM": (True, False, "M"),
    "4L": (False, False, "L"), "4M": (False, False, "M"), "4UM": (True, False, "M"), "5HUM": (True, True, "M"),
    "5M": (False, False, "M"), "5UM": (True, False, "M"), "6M": (False, False, "M"), "4UT": (True, False, "T"),
}


def kind_of(tag):
    tag = tag.split("[", 1)[0]
    for kind in sorted(list(MULTI) + list(HOURLY), key=len, reverse=True):
        if tag == kind:
            return kind
    return None


def read_labor(path):
    rates = {}
    for line in open(path, encoding="cp1252"):
        fields = line.rstrip("\r\n").split("\t")
        rates[fields[0]] = Decimal(fields[3])
    return rates


def program_labor(rate, hours):
    """Hours times the crew rate, kept to 3 decimals under 10, 2 under 100, 1 under 1,000, then
    rounded to cents: the unit labor the program derives from a crew and its hours."""
    x = rate * hours
    places = 3 if x < 10 else 2 if x < 100 else 1 if x < 1000 else 0
    return cents(x.quantize(Decimal(1).scaleb(-places), rounding=ROUND_HALF_UP))


def read_book(path, rates, problems):
    lines = {}
    section, captions = "", []
    body = False
    for raw in open(path, encoding="cp1252"):
        raw = raw.rstrip("\r\n")
        if not body:
            body = raw.startswith("ENDHDR")
            continue
        tag, _, data = raw.partition("| |")
        if tag.upper().startswith("SUBHEAD"):
            section = data.split("\t")[0].strip()
            captions = [c.strip() for c in data.split("\t")[1:] if c.strip()]
            continue
        kind = kind_of(tag)
        if not kind:
            continue
        fields = data.split("\t")
        description = fields[0]
        if "[<" in description:
            start = description.index("[<")
            description = description[:start] + description[description.index(">]", start) + 2:]
        description = description.strip()
        if description in lines:
            problems.append("the book has two lines \"%s\"" % description)
        line = {"kind": kind, "captions": list(captions), "section": section}
        if kind in HOURLY:
            craft, _, hours = fields[1].partition("@")
            line.update(craft=craft, hours=Decimal(hours), unit=fields[2], M=number(fields[3]), L=number(fields[4]),
                        E=number(fields[5]) if kind == "6HUET" else ZERO)
            total = number(fields[6] if kind == "6HUET" else fields[5])
            if line["L"] != program_labor(rates[craft], line["hours"]):
                problems.append("book: %s prints labor %s, the crew's rate gives %s"
                                % (description, line["L"], program_labor(rates[craft], line["hours"])))
            if total != line["M"] + line["L"] + line["E"]:
                problems.append("book: %s prints total %s" % (description, total))
        else:
            has_unit, has_craft, _ = MULTI[kind]
            at = 1
            if has_craft:
                craft, _, hours = fields[at].partition("@")
                line.update(craft=craft, hours=Decimal(hours))
                at += 1
            line["unit"] = fields[at] if has_unit else "Ea"
            at += 1 if has_unit else 0
            line["prices"] = [number(f) for f in fields[at:]]
        lines[description] = line
    return lines


# ---- the job ----

def read_job(path):
    steps, markups, taxes = [], {}, {}
    for raw in open(path, encoding="cp1252"):
        raw = raw.strip()
        if not raw or raw.startswith("#"):
            continue
        keyword, _, rest = raw.partition(" ")
        rest = rest.strip()
        if keyword in ("heading", "note"):
            steps.append(("text", rest))
        elif keyword == "subtotal":
            steps.append(("subtotal", rest))
        elif keyword == "item":
            fields = [f.strip() for f in rest.split("|")]
            column, typed = None, {}
            for f in fields[2:]:
                if "=" in f:
                    name, _, value = f.partition("=")
                    typed[name.strip()] = value.strip()
                else:
                    column = f
            steps.append(("item", fields[0], Decimal(fields[1]), column, typed))
        elif keyword in ("overhead", "profit", "contingency"):
            markups[keyword] = Decimal(rest)
        elif keyword == "tax":
            kind, _, percent = rest.partition(" ")
            taxes[kind] = Decimal(percent.strip())
    return steps, markups, taxes


def price_item(step, book, rates, crafts_before):
    """The estimate line an item becomes: unit costs and extensions."""
    _, description, qty, column, typed = step
    line = book[description]
    um = ul = ue = ut = ZERO
    hours = ZERO
    text = description
    if line["kind"] in HOURLY:
        um, ul, ue, hours = line["M"], line["L"], line["E"], line["hours"]
    else:
        _, has_craft, category = MULTI[line["kind"]]
        prices = line["prices"]
        chosen = [p for p in prices if p != 0]
        index = prices.index(chosen[0]) if len(chosen) == 1 else line["captions"].index(column)
        price = prices[index]
        # The description line names the column taken, after the section's own name.
        text = "%s, %s %s" % (description, line["section"], line["captions"][index])
        if category == "M":
            um = price
        elif category == "L":
            ul = price
        elif category == "E":
            ue = price
        else:
            ut = price
        if has_craft:
            hours = line["hours"]
            # The crew's rate is the one the estimate already holds for the crew, which gives the
            # labor of the hours.
            assert line["craft"] in crafts_before, description
            ul = program_labor(rates[line["craft"]], hours)
    if "total" in typed:
        ut = number(typed["total"])
    for field, name in (("material", "M"), ("labor", "L"), ("equipment", "E")):
        if field in typed:
            raise SystemExit("the check does not model a typed %s" % field)
    if um or ul or ue:
        ut = um + ul + ue
    return {"description": typed.get("description", text), "Qty": qty, "UnitHours": hours,
            "UnitMaterial": um, "UnitLabor": ul, "UnitEquipment": ue, "UnitTotal": ut,
            "TotalMaterial": cents(qty * um), "TotalLabor": cents(qty * ul), "TotalEquipment": cents(qty * ue),
            "Total": cents(qty * ut), "total_only": not (um or ul or ue) and ut != 0,
            "craft": line.get("craft")}


# ---- the estimate ----

COLUMNS = ["LaborRate", "Per Unit", "CraftCode", "UnitHours", "Unit", "UnitMaterial", "UnitLabor", "UnitEquipment",
           "UnitTotal", "Qty", "CraftCode2", "TotalHours", "Unit2", "TotalMaterial", "TotalLabor", "TotalEquipment",
           "Total"]


def read_estimate(path):
    import olefile
    ole = olefile.OleFileIO(path)
    text = ole.openstream("QLT-PLAIN").read().decode("cp1252")
    ole.close()
    rows = []
    for line in text.split("\r\n"):
        if not line:
            continue
        fields = line.split("|")
        rows.append((fields[0], fields[1:]))
    return rows


def record(fields):
    return dict(zip(COLUMNS, fields))


def main():
    job_path, book_path, labor_path, estimate_path = sys.argv[1:5]
    problems = []
    rates = read_labor(labor_path)
    book = read_book(book_path, rates, problems)
    steps, markups, taxes = read_job(job_path)
    rows = read_estimate(estimate_path)

    def expect(what, got, wanted):
        if Decimal(got) != wanted:
            problems.append("%s: the estimate has %s, exact arithmetic gives %s" % (what, got, wanted))

    # The cost lines, in job order, with the subtotal markers between them.
    ecst = [(i, f) for i, (tag, f) in enumerate(rows) if tag == "ECST"]
    markers = [(i, f) for i, (tag, f) in enumerate(rows) if tag == "SMKR"]
    texts = [f[0] for tag, f in rows if tag == "TXT"]
    items = [s for s in steps if s[0] == "item"]
    if len(ecst) != len(items):
        problems.append("%d cost lines in the estimate, %d items in the job" % (len(ecst), len(items)))
    crafts = set()
    lines, section, marker_at = [], [], 0
    cost_at = 0
    for step in steps:
        if step[0] == "text":
            if step[1] not in texts:
                problems.append("no text line \"%s\"" % step[1])
            continue
        if step[0] == "subtotal":
            if marker_at >= len(markers):
                problems.append("no subtotal marker \"%s\"" % step[1])
                continue
            got = record(markers[marker_at][1])
            if markers[marker_at][1][17] != step[1]:
                problems.append("subtotal marker %d is \"%s\", not \"%s\"" % (marker_at + 1, markers[marker_at][1][17],
                                                                              step[1]))
            for name in ("TotalMaterial", "TotalLabor", "TotalEquipment", "Total"):
                expect("subtotal %s %s" % (step[1], name), got[name], sum((l[name] for l in section), ZERO))
            section = []
            marker_at += 1
            continue
        line = price_item(step, book, rates, crafts)
        if line["craft"]:
            crafts.add(line["craft"])
        if cost_at < len(ecst):
            got = record(ecst[cost_at][1])
            for name in ("Qty", "UnitMaterial", "UnitLabor", "UnitEquipment", "UnitTotal", "TotalMaterial",
                         "TotalLabor", "TotalEquipment", "Total"):
                expect("%s %s" % (line["description"], name), got[name], line[name])
            if line["description"] not in texts:
                problems.append("no description line \"%s\"" % line["description"])
        cost_at += 1
        lines.append(line)
        section.append(line)

    # The totals section.
    others = [l for l in lines if not l["total_only"]]
    subcontract = [l for l in lines if l["total_only"]]
    tm = sum((l["TotalMaterial"] for l in others), ZERO)
    tl = sum((l["TotalLabor"] for l in others), ZERO)
    te = sum((l["TotalEquipment"] for l in others), ZERO)
    tt = sum((l["Total"] for l in subcontract), ZERO)
    subtotal = tm + tl + te + tt
    o, p, c = markups.get("overhead", ZERO), markups.get("profit", ZERO), markups.get("contingency", ZERO)
    overhead = cents(subtotal * o / 100)
    contingency = cents((subtotal + overhead) * c / 100)
    profit = cents((subtotal + overhead + contingency) * p / 100)
    total = cents(subtotal + overhead + contingency + profit)
    tax = cents(tm * taxes.get("materials", ZERO) / 100)
    grand = cents(total + tax)
    found = {tag: record(f) for tag, f in rows if tag in ("SUBT", "OVHD", "PROF", "ETTL", "TAXM", "EGT", "ETMM",
                                                          "ETTO")}
    expect("material and labor lines' material", found["ETMM"]["TotalMaterial"], tm)
    expect("material and labor lines' labor", found["ETMM"]["TotalLabor"], tl)
    expect("material and labor lines' equipment", found["ETMM"]["TotalEquipment"], te)
    expect("subcontract lines' total", found["ETTO"]["Total"], tt)
    expect("estimate subtotal", found["SUBT"]["Total"], subtotal)
    expect("overhead", found["OVHD"]["Total"], overhead)
    expect("profit", found["PROF"]["Total"], profit)
    expect("estimate total", found["ETTL"]["Total"], total)
    expect("tax on materials", found["TAXM"]["Total"], tax)
    expect("grand total", found["EGT"]["Total"], grand)
    for tag, f in rows:
        if tag == "MARKUPS":
            expect("overhead percent", f[1], o)
            expect("profit percent", f[3], p)
        if tag == "TAXES":
            expect("tax percent on materials", f[3], taxes.get("materials", ZERO))

    print("%d cost lines: material %s, labor %s, equipment %s, subcontract %s" % (len(lines), tm, tl, te, tt))
    print("subtotal %s, overhead %s%% %s, profit %s%% %s, estimate total %s" % (subtotal, o, overhead, p, profit, total))
    print("tax on materials %s%% %s, grand total %s" % (taxes.get("materials", ZERO), tax, grand))
    for problem in problems:
        print("FAIL: " + problem)
    return 1 if problems else 0


sys.exit(main())
