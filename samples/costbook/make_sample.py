#!/usr/bin/env python3
"""Writes the sample costbook source (SampleBook.txt), its labor rates (SampleLabor.txt) and its
in-book index (SampleIndex.txt). Fixed seed: running it again gives the same files.

The book: a help page and eight divisions of a small general-construction costbook, every cost
line priced so that the compiler's labor and total checks pass."""
import random
import sys
from decimal import Decimal, ROUND_HALF_UP
from pathlib import Path

rng = random.Random(1979)
HERE = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent

LABOR = [  # code, class, description, hourly rate
    ("CA", "Carpenter", "Carpenter, journeyman", "58.90"),
    ("CF", "Cement finisher", "Cement finisher", "54.25"),
    ("CL", "Laborer", "Common building laborer", "41.60"),
    ("EL", "Electrician", "Electrician, wireman", "71.35"),
    ("IW", "Iron worker", "Structural iron worker", "66.80"),
    ("BR", "Bricklayer", "Bricklayer", "60.15"),
    ("RF", "Roofer", "Roofer, composition", "49.70"),
    ("PA", "Painter", "Painter, brush and roller", "47.45"),
    ("OE", "Operator", "Equipment operator, medium", "68.20"),
    ("DW", "Drywall", "Drywall installer and taper", "55.10"),
]
RATE = {c: Decimal(r) for c, _, _, r in LABOR}


def money(x):
    return Decimal(x).quantize(Decimal("0.01"), rounding=ROUND_HALF_UP)


def labor_for(craft, hours):
    """The unit labor cost the compiler's check recomputes: hours x the crew's hourly rate."""
    return money(Decimal(hours) * money(RATE[craft]))


def price(lo, hi):
    return money(Decimal(str(rng.uniform(lo, hi))))


# Divisions: name, keyword root, pages of (subhead, items); each item a description and a price range.
DIVISIONS = [
    ("02 Sitework", "Sitework", "OE", [
        ("Excavation", ["Bulk excavation, common earth", "Trench excavation, 2' wide", "Trench excavation, 3' wide",
                        "Backfill, compacted in 8\" lifts", "Footing excavation by hand", "Rock excavation, ripped"]),
        ("Grading and Paving", ["Fine grading, by machine", "Crushed stone base, 6\" deep", "Asphalt paving, 2\" thick",
                                "Asphalt paving, 3\" thick", "Concrete curb, 6\" x 18\"", "Parking stripe, 4\" wide"]),
        ("Site Utilities", ["PVC sewer pipe, 4\" diameter", "PVC sewer pipe, 6\" diameter", "Copper water service, 1\"",
                            "Catch basin, precast 2' x 2'", "Cleanout, cast iron, 4\"", "Perforated drain pipe, 4\""]),
    ]),
    ("03 Concrete", "Concrete", "CF", [
        ("Forms", ["Footing forms, 2 uses", "Wall forms, 8' high, 4 uses", "Column forms, 12\" square",
                   "Slab edge forms, 6\" high", "Beam bottom forms", "Stair forms, cast in place"]),
        ("Reinforcing", ["Rebar #4, tied in place", "Rebar #5, tied in place", "Welded wire mesh 6x6 W1.4",
                         "Dowels #4, 24\" long", "Rebar chairs, 3\" high", "Epoxy-coated rebar #5"]),
        ("Cast-in-Place", ["Footings, 3000 psi, placed", "Walls, 4000 psi, pumped", "Slab on grade, 4\" thick",
                           "Slab on grade, 6\" thick", "Elevated slab, 5\" thick", "Steps on grade"]),
        ("Finishing", ["Trowel finish, machine", "Broom finish", "Curing compound, sprayed",
                       "Sawcut control joints", "Sealer, penetrating", "Rubbed finish, walls"]),
    ]),
    ("04 Masonry", "Masonry", "BR", [
        ("Concrete Block", ["CMU 8\" standard, laid", "CMU 12\" standard, laid", "CMU 8\" split face",
                            "Bond beam, 8\" grouted", "Block grout, cores filled", "Joint reinforcing, ladder"]),
        ("Brick", ["Face brick, modular, running bond", "Face brick, Flemish bond", "Brick veneer ties",
                   "Brick sills, rowlock", "Firebrick lining", "Brick pavers on sand"]),
    ]),
    ("05 Metals", "Metals", "IW", [
        ("Structural Steel", ["W8x10 beam, erected", "W10x22 beam, erected", "HSS 4x4 column",
                              "Base plate, 12\" x 12\"", "Anchor bolts, 3/4\" J-type", "Steel joist, 16K4"]),
        ("Miscellaneous Metals", ["Pipe railing, 1-1/2\" steel", "Steel stair, pan type", "Ladder, ships, steel",
                                  "Lintel, angle 4x4", "Grating, 1\" bar", "Bollard, 6\" pipe, filled"]),
    ]),
    ("06 Wood and Plastics", "Wood", "CA", [
        ("Rough Carpentry", ["Wall framing, 2x4 @ 16\" o.c.", "Wall framing, 2x6 @ 16\" o.c.", "Floor joists, 2x10",
                             "Roof rafters, 2x8", "Plywood sheathing, 1/2\"", "OSB subfloor, 3/4\""]),
        ("Finish Carpentry", ["Base trim, 3-1/4\" pine", "Door casing, colonial", "Crown molding, 4\"",
                              "Window stool and apron", "Closet shelf and rod", "Stair handrail, oak"]),
        ("Cabinets", ["Base cabinet, 24\" wide", "Wall cabinet, 30\" high", "Vanity, 36\" wide",
                      "Plastic laminate countertop", "Pantry cabinet, 84\" high", "Cabinet hardware, pulls"]),
    ]),
    ("07 Thermal and Moisture", "Roofing", "RF", [
        ("Insulation", ["Batt insulation, R-13", "Batt insulation, R-30", "Rigid board, 2\" polyiso",
                        "Blown cellulose, 10\" deep", "Spray foam, closed cell", "Vapor retarder, 6 mil"]),
        ("Roofing", ["Asphalt shingles, 30-year", "Metal roofing, standing seam", "EPDM membrane, 60 mil",
                     "Roof underlayment, synthetic", "Drip edge, aluminum", "Ridge vent, shingle-over"]),
        ("Flashing and Gutters", ["Step flashing, aluminum", "Gutter, 5\" K-style", "Downspout, 3x4",
                                  "Counterflashing, lead", "Valley flashing, 20\"", "Pipe boot, neoprene"]),
    ]),
    ("09 Finishes", "Finishes", "DW", [
        ("Drywall", ["Gypsum board 1/2\", walls", "Gypsum board 5/8\" type X", "Moisture resistant board",
                     "Tape and finish, level 4", "Corner bead, metal", "Acoustic sealant"]),
        ("Painting", ["Primer, drywall", "Latex paint, 2 coats, walls", "Enamel, doors and trim",
                      "Exterior acrylic, siding", "Stain and seal, decks", "Epoxy floor coating"]),
        ("Flooring", ["Vinyl plank flooring", "Ceramic tile, 12x12", "Carpet, commercial", "Rubber base, 4\"",
                      "Hardwood strip, oak", "Floor leveling compound"]),
    ]),
    ("16 Electrical", "Electrical", "EL", [
        ("Wiring Devices", ["Duplex receptacle, 20A", "GFCI receptacle", "Single pole switch",
                            "Three-way switch", "Dimmer switch, 600W", "Weatherproof cover"]),
        ("Lighting", ["LED troffer, 2x4", "Recessed downlight, 6\"", "Exit sign, LED",
                      "Wall pack, exterior LED", "Emergency light, twin head", "Occupancy sensor"]),
    ]),
]

UNITS = ["Ea", "LF", "SF", "SY", "CY", "Lb", "Sq"]
# The fifteen cost-line kinds, dealt out in turn so that each appears many times.
KINDS = ["2M", "3E", "3M", "3UM", "4L", "4M", "4UM", "5HUM", "5HUT", "5M", "5UM", "6HUET", "6M", "4UT", "6HUTS"]


def cost_line(kind, desc, craft, unit, keywords, extra):
    lo = rng.uniform(1.0, 40.0)
    attrs = list(extra)
    if keywords:
        attrs.append("KEYWORDS(" + ",".join('"%s"' % k for k in keywords) + ")")
    tag = kind + ("[" + ";".join(attrs) + "]" if attrs else "")
    hours = Decimal(str(round(rng.choice([0.05, 0.08, 0.1, 0.12, 0.15, 0.2, 0.25, 0.33, 0.4, 0.5, 0.75]), 3)))
    if kind in ("5HUT", "6HUTS", "6HUET"):
        mat = price(lo, lo * 2)
        lab = labor_for(craft, hours)
        eqp = price(0.5, 6.0) if kind == "6HUET" else Decimal("0.00")
        total = mat + lab + eqp
        cells = ["%s@%s" % (craft, hours), unit, str(mat), str(lab)]
        if kind == "6HUET":
            cells.append(str(eqp))
        cells.append(str(total))
        if kind == "6HUTS":
            cells.append(str(money(total * Decimal("1.15"))))  # with the sub's markup
    else:
        n = {"2M": 2, "3E": 3, "3M": 3, "3UM": 2, "4L": 4, "4M": 4, "4UM": 3, "5HUM": 3, "5M": 5, "5UM": 4,
             "6M": 6, "4UT": 3}[kind]
        base = lo
        prices = [str(price(base * (1 + 0.12 * i), base * (1 + 0.12 * i) * 1.05)) for i in range(n)]
        cells = []
        if kind == "5HUM":
            cells.append("%s@%s" % (craft, hours))
        if kind in ("3UM", "4UM", "5HUM", "5UM", "4UT"):
            cells.append(unit)
        cells += prices
    return "%s| |%s\t%s" % (tag, desc, "\t".join(cells))


def main():
    book = []
    index = []
    pages = 0
    sku = 40100
    kind_at = 0
    cost_lines = 0
    block_done = False

    def page(title):
        nonlocal pages
        pages += 1
        book.append("P%d| |%s" % (pages, title))
        return pages

    book += [
        "BOOKSIG| |SAMPLE",
        "LONGTITLE| |Sample General Construction Costbook",
        "BOOKCODE| |101",
        "BOOKTYPE| |CBK3",
        "ISBN| |978-0-00-000101-7",
        "ICON| |sample",
        "FIRSTPAGE| |1",
        "HELPPAGE| |1",
        "BOOKVER| |3",
        "YEAR| |2026",
        "FAMILY| |7",
        "MATRIX_ID| |{C0632791-CCB2-493F-882A-41B37C3A0471}",
        "EXTRA_ATTRIBUTES| |AllowNewUBK=1",
        "COMMENTS| |Sample data for development and tests; prices are illustrative.",
        "ENCRYPTED| |0",
        "ENDHDR| |",
    ]
    page("How to Use This Book")
    book += [
        "HDR1| |How to Use This Book",
        "TXT| |Costs are national averages for new construction, including overhead of the installing trade.",
        "TXT| |Labor costs are hours times the crew rate in the labor table; material prices are delivered.",
        "TXT| |Copyright (c) 2026 Sample Publishing. Cost Guide(tm) is a mark of its owner.",
        "TNOEDIT| |Prices change; check local conditions before bidding.",
        "LINE| |",
    ]
    index.append(("HELP", "How to use this book", "1"))

    for division, root, craft, subsections in DIVISIONS:
        for s, (subhead, items) in enumerate(subsections):
            first = page("%s - %s" % (division, subhead))
            if s == 0:
                book.append("HDR1| |%s" % division)
                index.append((root.upper()[:11], division, str(first)))
            book.append("SUBHEAD-HDR1| |%s" % subhead)
            book.append("TXT| |%s, including typical waste and fasteners." % subhead)
            key2 = "%s:%s" % (root, subhead.split()[0])
            index.append((subhead.upper().replace(" ", "")[:11], "%s, %s" % (subhead, root.lower())[:35], str(first)))
            use_block = not block_done and root == "Concrete" and subhead == "Forms"
            if use_block:
                book.append('TXT[BLOCKSTART(1);KEYWORDS("Formwork")]| |Formwork assemblies, grouped for lookup:')
            for i, item in enumerate(items):
                for variant in range(2):
                    kind = KINDS[kind_at % len(KINDS)]
                    kind_at += 1
                    unit = rng.choice(UNITS)
                    desc = item if variant == 0 else item + ", premium grade"
                    extra = []
                    keywords = []
                    if variant == 0:
                        keywords.append(key2)
                    if i % 3 == 0 and variant == 0:
                        extra.append("MATKEY(2,60%%1-1-%d,40%%1-1-%d)" % (i + 3, i + 7))
                    if i % 4 == 1 and variant == 1:
                        extra.append("EQPKEY(1-2-%d)" % (i + 2))
                    if root in ("Electrical", "Metals") and i == 2 and variant == 1:
                        sku += 17
                        extra = ["SKUKEY(1-1-%d)" % sku]
                        keywords = ["%s:SKU" % root]
                    if i == 0 and variant == 0 and cost_lines % 5 == 0:
                        desc += " [<UID:S%04d>]" % cost_lines
                    book.append(cost_line(kind, desc, craft, unit, keywords, extra))
                    cost_lines += 1
            if use_block:
                book.append("TXT[BLOCKEND(1)]| |End of formwork assemblies.")
                block_done = True
    index.sort()
    labor = ["%s\t%s\t%s\t%s" % row for row in LABOR]
    assert 250 <= cost_lines <= 400 and pages >= 20, (cost_lines, pages)
    (HERE / "SampleBook.txt").write_bytes(("\r\n".join(book) + "\r\n").encode("cp1252"))
    (HERE / "SampleLabor.txt").write_bytes(("\r\n".join(labor) + "\r\n").encode("cp1252"))
    (HERE / "SampleIndex.txt").write_bytes(
        ("\r\n".join("%s| |%s| |%s" % row for row in index) + "\r\n").encode("cp1252"))
    print("%d pages, %d cost lines" % (pages, cost_lines))


main()
