#!/usr/bin/env python3
"""Writes the sample costbook source (SampleBook.txt), its labor rates (SampleLabor.txt) and its
in-book index (SampleIndex.txt) from the tables below. Running it again gives the same files.

The book: a help page and some forty pages of a small general-construction costbook priced for
light residential and commercial work. Every page reads as a printed costbook's does: one section
heading whose columns sit over the figures of the lines below it (the costbook window shows the
heading over the top of the page), units that fit the work, and the crew codes of the labor table. Hourly lines (5HUT, 6HUET, 6HUTS) carry the crew and its hours per
unit; their unit labor is the hours times the crew's rate as the program computes it (rounded as
the program rounds it), and their total is material + labor + equipment. The multi-price lines
offer one price per column: lengths, sizes, grades, rental periods or overtime rates."""
import sys
from decimal import Decimal, ROUND_HALF_UP
from pathlib import Path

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
CENT = Decimal("0.01")


def money(x):
    return Decimal(x).quantize(CENT, rounding=ROUND_HALF_UP)


def unit_labor(craft, hours):
    """The unit labor cost the program stores for hours of a crew: rate x hours kept to three
    decimals under 10, two under 100, one under 1,000 (and so on), then to cents."""
    x = RATE[craft] * Decimal(hours)
    places = 3
    for bound in (10, 100, 1000, 10000, 100000):
        if x < bound:
            break
        places -= 1
    return money(x.quantize(Decimal(1).scaleb(-places), rounding=ROUND_HALF_UP))


def hours_text(hours):
    """Hours as the craft field writes them: no leading zero, no trailing zeros."""
    text = format(Decimal(hours).normalize(), "f")
    return text[1:] if text.startswith("0.") else text


# ---- the pages ----
# A page: (division, page title, sections).
# A section: (kind, heading with its column captions, note or None, lines); a section after the
# first begins a page of its own (SECTION_PAGES). Hourly lines: (description, craft, hours, unit,
# material[, equipment]).
# Multi-price lines: (description, [unit,] prices...). A line may end in a dict of extras:
# "attrs" (attribute items: a picture, area-factor keys, a SKU), "uid" (an inline UID item),
# "keywords".

HOURLY_HEAD = "\tCraft@Hrs\tUnit\tMaterial\tLabor\tTotal"
EQUIP_HEAD = "\tCraft@Hrs\tUnit\tMaterial\tLabor\tEquipment\tTotal"

MATKEY_A = "MATKEY(2,60%1-1-3,40%1-1-7)"
MATKEY_B = "MATKEY(2,60%1-1-6,40%1-1-10)"

PAGES = [
    ("02 Sitework", "Site Preparation", [
        ("6HUET", "Site Preparation" + EQUIP_HEAD, "Machine work includes the operator and the machine's hourly cost.", [
            ("Clear brush and small trees, light", "OE", "0.004", "SF", "0.00", "0.09"),
            ("Strip topsoil, 6\" deep, stockpile on site", "OE", "0.06", "CY", "0.00", "2.45"),
            ("Excavate footing trench, mini excavator", "OE", "0.18", "CY", "0.00", "6.80", {"uid": "S0001"}),
            ("Excavate basement, hydraulic excavator", "OE", "0.04", "CY", "0.00", "3.95"),
            ("Backfill and compact, 8\" lifts", "OE", "0.09", "CY", "0.00", "3.10"),
            ("Fine grade for slab, by hand", "CL", "0.01", "SF", "0.00", "0.00"),
            ("Cleanup and material handling, laborer", "CL", "1", "Hr", "0.00", "0.00"),
            ("Haul excess earth, 5 mile round trip", "OE", "0.05", "CY", "0.00", "9.25"),
        ]),
    ]),
    ("02 Sitework", "Aggregates", [
        ("3UM", "Load size\t\tUnder 10 CY\t10 CY and over", "Bulk materials delivered within 20 miles.", [
            ("Crushed stone, 3/4\" clean", "CY", "54.60", "46.25", {"attrs": [MATKEY_A]}),
            ("Crushed stone base, 1-1/2\" minus", "CY", "48.90", "41.30"),
            ("Pea gravel, 3/8\"", "CY", "58.75", "50.10"),
            ("Sand fill, washed", "CY", "38.40", "31.95", {"attrs": [MATKEY_B]}),
            ("Topsoil, screened", "CY", "44.20", "36.80"),
            ("Rip rap, 6\" to 12\"", "CY", "72.50", "63.40"),
        ]),
        ("6HUET", "Base and Drainage" + EQUIP_HEAD, None, [
            ("Stone base under slab, 4\", compacted", "CL", "0.008", "SF", "0.72", "0.06"),
            ("Stone base under slab, 6\", compacted", "CL", "0.011", "SF", "1.08", "0.08"),
            ("Perforated drain pipe, 4\", in stone", "CL", "0.06", "LF", "2.85", "0.35"),
            ("Filter fabric, nonwoven, 4 oz", "CL", "0.01", "SY", "1.45", "0.00"),
            ("Splash block, precast concrete", "CL", "0.15", "Ea", "14.50", "0.00"),
        ]),
    ]),
    ("02 Sitework", "Equipment Rental", [
        ("3E", "Rental per\tDay\tWeek\tMonth", "Rental rates without operator or fuel; delivery extra.", [
            ("Skid steer loader, 1,800 lb", "285.00", "1,040.00", "2,650.00", {"attrs": ["EQPKEY(1-2-3)"]}),
            ("Mini excavator, 7,000 lb", "345.00", "1,265.00", "3,180.00", {"attrs": ["EQPKEY(1-2-7)"]}),
            ("Plate compactor, 200 lb", "85.00", "255.00", "610.00"),
            ("Rammer compactor, 150 lb", "92.00", "280.00", "680.00"),
            ("Concrete mixer, 9 CF, electric", "65.00", "195.00", "460.00"),
            ("Dumpster, 20 CY, one haul included", "95.00", "395.00", "780.00"),
            ("Scaffold, frame, 5' x 7', per section", "8.00", "24.00", "52.00"),
            ("Generator, 6 kW, portable", "95.00", "290.00", "690.00"),
        ]),
    ]),
    ("03 Concrete", "Forms", [
        ("5HUT", "Formwork" + HOURLY_HEAD, "Forms include stakes, bracing, form oil and stripping.", [
            ("Footing forms, continuous, 2 uses", "CA", "0.08", "SF", "1.65"),
            ("Slab edge form, to 12\" high", "CA", "0.06", "LF", "1.95"),
            ("Wall forms, job built, 8' high", "CA", "0.11", "SF", "2.40"),
            ("Column forms, fiber tube, 12\" dia", "CA", "0.25", "LF", "8.75"),
            ("Keyway, 2x4 beveled, in footing", "CA", "0.015", "LF", "0.65"),
            ("Step forms, cast in place", "CA", "0.35", "LF", "4.20"),
        ]),
    ]),
    ("03 Concrete", "Reinforcing", [
        ("4UM", "Bar size\t\t#3\t#4\t#5", "Grade 60 deformed bar, material only.", [
            ("Rebar, straight lengths", "LF", "0.48", "0.72", "1.12", {"attrs": [MATKEY_A]}),
            ("Rebar, cut and bent", "LF", "0.62", "0.91", "1.38"),
            ("Rebar, epoxy coated", "LF", "0.84", "1.26", "1.89"),
            ("Dowels, 24\" long", "Ea", "1.30", "1.95", "2.95"),
            ("Corner bars, 2' x 2'", "Ea", "1.35", "2.05", "3.10"),
        ]),
        ("5HUT", "Placing" + HOURLY_HEAD, None, [
            ("Place rebar, footings and slabs", "IW", "0.012", "Lb", "0.00"),
            ("Welded wire mesh, 6x6 W1.4, in slab", "CF", "0.004", "SF", "0.32"),
            ("Rebar chairs, 3\" plastic", "CL", "0.01", "Ea", "0.28"),
            ("Anchor bolt, 1/2\" x 10\", set in slab", "CF", "0.10", "Ea", "2.35"),
        ]),
    ]),
    ("03 Concrete", "Ready Mix Concrete", [
        ("3UM", "Strength\t\t3000 psi\t4000 psi", "Ready mix, delivered; short loads under 6 CY add $95.00.", [
            ("Ready mix concrete, normal weight", "CY", "158.00", "172.00", {"uid": "S0005"}),
            ("Ready mix, with fiber reinforcing", "CY", "166.00", "180.00"),
            ("Ready mix, air entrained", "CY", "162.00", "176.00"),
            ("Pump mix, 3/8\" aggregate", "CY", "171.00", "185.00"),
            ("Flowable fill, excavatable", "CY", "118.00", "118.00"),
        ]),
        ("6HUET", "Placing Concrete" + EQUIP_HEAD, "Placing only; add the concrete from the ready mix page.", [
            ("Place footings, direct chute", "CL", "0.35", "CY", "0.00", "0.00"),
            ("Place slab on grade, direct chute", "CL", "0.40", "CY", "0.00", "0.00"),
            ("Place slab on grade, by pump", "CL", "0.30", "CY", "0.00", "14.50"),
            ("Place walls, by pump", "CL", "0.50", "CY", "0.00", "16.80"),
        ]),
        ("5HUT", "Finishing" + HOURLY_HEAD, None, [
            ("Machine trowel finish, slab", "CF", "0.014", "SF", "0.00"),
            ("Broom finish, exterior slab", "CF", "0.011", "SF", "0.00"),
            ("Curing compound, sprayed", "CL", "0.002", "SF", "0.06"),
            ("Sawcut control joints, 1\" deep", "CF", "0.02", "LF", "0.18"),
            ("Vapor retarder, 10 mil, under slab", "CL", "0.002", "SF", "0.16"),
            ("Expansion joint, 1/2\" fiber", "CF", "0.02", "LF", "0.85"),
        ]),
    ]),
    ("04 Masonry", "Concrete Block", [
        ("5HUT", "Concrete Block" + HOURLY_HEAD, "Block laid in running bond with mortar; scaffold extra.", [
            ("CMU 8\" standard, laid", "BR", "0.10", "SF", "4.35", {"attrs": [MATKEY_B]}),
            ("CMU 12\" standard, laid", "BR", "0.13", "SF", "6.15"),
            ("CMU 8\" split face, laid", "BR", "0.12", "SF", "6.95"),
            ("Bond beam, 8\", with 2 #5 bars", "BR", "0.15", "LF", "7.85"),
            ("Grout block cores, 8\" wall", "BR", "0.03", "SF", "2.65"),
            ("Joint reinforcing, ladder type", "BR", "0.003", "LF", "0.38"),
        ]),
    ]),
    ("04 Masonry", "Face Brick", [
        ("4M", "Color\tRed\tBuff\tTumbled\tClinker", "Face brick, per thousand, delivered.", [
            ("Face brick, modular, per 1,000", "685.00", "742.00", "815.00", "905.00"),
            ("Face brick, Norman, per 1,000", "905.00", "968.00", "1,045.00", "1,160.00"),
            ("Face brick, queen size, per 1,000", "745.00", "798.00", "872.00", "960.00"),
            ("Paving brick, per 1,000", "790.00", "845.00", "918.00", "1,010.00"),
            ("Thin brick veneer, per 1,000", "1,240.00", "1,310.00", "1,395.00", "1,520.00"),
        ]),
        ("5HUT", "Brick Veneer" + HOURLY_HEAD, None, [
            ("Brick veneer, modular, running bond", "BR", "0.17", "SF", "6.40",
             {"attrs": ["Picture(2,Brick veneer in running bond)"]}),
            ("Brick veneer ties, corrugated", "BR", "0.005", "Ea", "0.22"),
            ("Weep vent, plastic", "BR", "0.02", "Ea", "0.55"),
            ("Rowlock sill, brick", "BR", "0.20", "LF", "5.10"),
            ("Through-wall flashing, 40 mil", "BR", "0.02", "LF", "1.85"),
        ]),
    ]),
    ("05 Metals", "Structural Steel", [
        ("5HUT", "Steel" + HOURLY_HEAD, "Shop primed; field erected.", [
            ("Steel beam, W8x18, erected", "IW", "0.09", "LF", "38.50"),
            ("Pipe column, 3-1/2\", adjustable", "IW", "0.50", "Ea", "62.00"),
            ("Lintel, angle 4 x 4 x 1/4", "IW", "0.06", "LF", "14.80"),
            ("Pipe railing, 1-1/2\" steel, 2 rail", "IW", "0.25", "LF", "38.00"),
            ("Bollard, 6\" pipe, concrete filled", "IW", "1.50", "Ea", "165.00"),
        ]),
    ]),
    ("05 Metals", "Fasteners", [
        ("5UM", "Box size\t\t1 lb\t5 lb\t25 lb\t50 lb", "Price per pound by the box.", [
            ("Nails, 16d common, bright", "Lb", "4.95", "3.10", "2.25", "1.95"),
            ("Nails, 8d sinker, vinyl coated", "Lb", "5.25", "3.35", "2.45", "2.10"),
            ("Nails, roofing, 1-1/4\" galvanized", "Lb", "5.60", "3.45", "2.55", "2.20"),
            ("Screws, deck, 2-1/2\" coated", "Lb", "12.50", "9.40", "7.85", "7.25"),
            ("Screws, drywall, 1-5/8\" coarse", "Lb", "8.90", "6.20", "5.10", "4.70"),
            ("Nails, framing, collated, 3-1/4\"", "Lb", "6.10", "3.95", "2.85", "2.40"),
        ]),
        ("5HUT", "Connectors" + HOURLY_HEAD, "Galvanized connectors, installed with their fasteners.", [
            ("Joist hanger, 2x10, galvanized", "CA", "0.10", "Ea", "2.45",
             {"attrs": ["SKUKEY(1-1-40117)"], "keywords": ["Metals:SKU"]}),
            ("Hurricane tie, rafter to plate", "CA", "0.08", "Ea", "1.35",
             {"attrs": ["SKUKEY(1-1-40134)"], "keywords": ["Metals:SKU"]}),
            ("Post base, 4x4, adjustable", "CA", "0.15", "Ea", "9.85",
             {"attrs": ["SKUKEY(1-1-40151)"], "keywords": ["Metals:SKU"]}),
            ("Hold-down, 5,000 lb, with bolts", "CA", "0.35", "Ea", "34.50"),
            ("Strap tie, 1-1/4\" x 24\"", "CA", "0.08", "Ea", "3.20"),
        ]),
    ]),
    ("06 Wood and Plastics", "Dimension Lumber", [
        ("6M", "Length\t8'\t10'\t12'\t14'\t16'\t20'", "SPF #2 and better, kiln dried, per piece.", [
            ("2x4", "4.15", "5.85", "7.10", "8.45", "9.65", "13.40", {"attrs": [MATKEY_A]}),
            ("2x6", "6.45", "8.95", "10.85", "12.70", "14.60", "19.80"),
            ("2x8", "8.90", "11.60", "13.95", "16.40", "18.75", "25.90"),
            ("2x10", "12.40", "15.85", "19.10", "22.30", "25.60", "34.80"),
            ("2x12", "16.20", "20.45", "24.70", "28.90", "33.40", "44.60"),
            ("1x6 primed fascia, finger joint", "9.80", "12.40", "14.90", "17.45", "19.90", "26.10"),
        ]),
    ]),
    ("06 Wood and Plastics", "Treated Lumber", [
        ("5M", "Length\t8'\t10'\t12'\t14'\t16'", "Pressure treated, ground contact, per piece.", [
            ("2x4 treated", "6.10", "7.95", "9.60", "11.40", "13.10", {"attrs": [MATKEY_B]}),
            ("2x6 treated", "8.85", "11.20", "13.60", "16.10", "18.45"),
            ("2x8 treated", "11.90", "15.10", "18.20", "21.30", "24.50"),
            ("4x4 treated", "12.40", "15.80", "19.10", "22.60", "26.30"),
            ("6x6 treated", "29.50", "37.80", "45.90", "54.20", "62.40"),
        ]),
        ("4UM", "Thickness\t\t7/16\"\t1/2\"\t5/8\"", "Structural panels, 4' x 8' sheet.", [
            ("OSB sheathing", "Ea", "15.40", "18.20", "22.60"),
            ("Plywood sheathing, CDX", "Ea", "27.80", "31.40", "36.90"),
            ("Plywood, AC sanded", "Ea", "42.60", "47.90", "55.30"),
            ("OSB, tongue and groove subfloor", "Ea", "24.10", "27.60", "32.80"),
        ]),
    ]),
    ("06 Wood and Plastics", "Wall Framing", [
        ("5HUT", "Framing" + HOURLY_HEAD, "Framing includes nails and 10% waste.", [
            ("Sill plate, 2x6 treated, with sill seal", "CA", "0.025", "LF", "1.95"),
            ("Wall framing, 2x4 @ 16\" o.c., 8' high", "CA", "0.20", "LF", "8.60",
             {"attrs": ["Picture(1,Wall framing elevation)"]}),
            ("Wall framing, 2x6 @ 16\" o.c., 8' high", "CA", "0.23", "LF", "12.90"),
            ("Header, built-up 2x10, with spacer", "CA", "0.08", "LF", "4.10"),
            ("Header, LVL 1-3/4\" x 11-7/8\", 3 ply", "CA", "0.12", "LF", "28.60"),
            ("Ceiling joists, 2x6 @ 16\" o.c.", "CA", "0.012", "SF", "1.05"),
            ("Blocking and backing, 2x4", "CA", "0.03", "LF", "0.80"),
        ]),
        ("6HUET", "Roof Framing" + EQUIP_HEAD, "Trusses set with a boom truck; bracing included.", [
            ("Common truss, 24' span, 4/12, 24\" o.c.", "CA", "0.75", "Ea", "168.00", "22.00"),
            ("Gable end truss, 24' span, 4/12", "CA", "1.00", "Ea", "196.00", "22.00"),
            ("Common truss, 28' span, 5/12, 24\" o.c.", "CA", "0.85", "Ea", "214.00", "24.00"),
            ("Rafters, 2x8 @ 16\" o.c., stick framed", "CA", "0.03", "SF", "1.85", "0.00"),
            ("Ridge board, 2x10", "CA", "0.05", "LF", "2.30", "0.00"),
        ]),
        ("5HUT", "Sheathing" + HOURLY_HEAD, None, [
            ("Wall sheathing, OSB 7/16\", nailed", "CA", "0.012", "SF", "0.55"),
            ("Roof sheathing, OSB 1/2\", with H-clips", "CA", "0.013", "SF", "0.66"),
            ("Subfloor, OSB 3/4\" T&G, glued", "CA", "0.014", "SF", "1.02"),
            ("House wrap, taped seams", "CA", "0.003", "SF", "0.21"),
            ("Fascia, 1x6 primed, on 2x6 subfascia", "CA", "0.06", "LF", "2.75"),
            ("Soffit, vented vinyl", "CA", "0.04", "SF", "2.15"),
        ]),
    ]),
    ("06 Wood and Plastics", "Finish Carpentry", [
        ("5HUT", "Trim" + HOURLY_HEAD, "Paint grade unless noted; includes nails and glue.", [
            ("Base, 3-1/4\" colonial, MDF", "CA", "0.035", "LF", "1.45"),
            ("Door casing, 2-1/4\", per side", "CA", "0.50", "Ea", "18.50"),
            ("Window trim, stool and apron", "CA", "0.75", "Ea", "32.00"),
            ("Crown molding, 3-5/8\" pine", "CA", "0.06", "LF", "3.10"),
            ("Shelf and rod, 12\" melamine", "CA", "0.10", "LF", "6.85"),
            ("Stair handrail, oak, with brackets", "CA", "0.15", "LF", "9.40"),
        ]),
    ]),
    ("06 Wood and Plastics", "Cabinets and Countertops", [
        ("3M", "Grade\tEconomy\tStandard\tPremium", "Factory finished cabinets, material only; see the installation lines.", [
            ("Base cabinet, 24\" wide, 1 drawer", "185.00", "295.00", "465.00"),
            ("Base cabinet, 36\" sink base", "215.00", "340.00", "540.00"),
            ("Wall cabinet, 30\" x 30\"", "160.00", "255.00", "410.00"),
            ("Vanity, 36\" with top and sink", "310.00", "495.00", "840.00"),
            ("Pantry cabinet, 18\" x 84\"", "395.00", "620.00", "985.00"),
            ("Countertop, laminate, per 8' length", "165.00", "245.00", "390.00"),
        ]),
        ("5HUT", "Installation" + HOURLY_HEAD, None, [
            ("Install base or wall cabinet", "CA", "0.75", "Ea", "3.50"),
            ("Install countertop, laminate", "CA", "0.30", "LF", "1.20"),
            ("Cabinet pulls and knobs", "CA", "0.05", "Ea", "4.25"),
        ]),
    ]),
    ("07 Thermal and Moisture", "Insulation", [
        ("5HUT", "Insulation" + HOURLY_HEAD, "Installed prices; vapor retarder where noted.", [
            ("Batts, R-13, 2x4 walls, kraft faced", "CA", "0.005", "SF", "0.62"),
            ("Batts, R-21, 2x6 walls", "CA", "0.006", "SF", "0.98"),
            ("Batts, R-38, ceilings", "CA", "0.007", "SF", "1.45"),
            ("Blown cellulose, 10\" deep", "CL", "0.004", "SF", "0.78"),
            ("Rigid foam, 2\" XPS, at slab edge", "CA", "0.01", "SF", "1.85"),
            ("Vapor retarder, 6 mil polyethylene", "CA", "0.002", "SF", "0.09"),
        ]),
    ]),
    ("07 Thermal and Moisture", "Roofing", [
        ("5HUT", "Roofing" + HOURLY_HEAD, "A square (Sq) covers 100 SF of roof.", [
            ("Underlayment, synthetic", "RF", "0.25", "Sq", "18.50"),
            ("Ice and water shield, at eaves", "RF", "0.008", "SF", "1.15"),
            ("Drip edge, aluminum", "RF", "0.02", "LF", "0.95"),
            ("Starter strip shingles", "RF", "0.015", "LF", "0.85"),
            ("Asphalt shingles, architectural", "RF", "1.60", "Sq", "128.00", {"uid": "S0010"}),
            ("Asphalt shingles, 3-tab", "RF", "1.40", "Sq", "98.00"),
            ("Ridge vent, shingle over", "RF", "0.05", "LF", "4.60"),
            ("Pipe boot, neoprene, 1-1/2\" to 3\"", "RF", "0.25", "Ea", "11.50"),
        ]),
    ]),
    ("07 Thermal and Moisture", "Siding and Flashing", [
        ("6HUTS", "Siding" + HOURLY_HEAD, "Siding includes starter, J-channel and 10% waste.", [
            ("Vinyl siding, double 4\", .044\"", "CA", "0.025", "SF", "1.85"),
            ("Vinyl outside corner post", "CA", "0.06", "LF", "3.40"),
            ("Fiber cement lap siding, 7-1/4\"", "CA", "0.035", "SF", "2.45"),
            ("Fiber cement trim, 5/4 x 4", "CA", "0.05", "LF", "2.90"),
            ("Step flashing, aluminum", "RF", "0.03", "LF", "1.10"),
            ("Head flashing, over doors and windows", "CA", "0.04", "LF", "1.25"),
        ]),
    ]),
    ("08 Doors and Windows", "Doors and Windows", [
        ("5HUM", "Grade\t\t\tEconomy\tStandard\tPremium", "Prehung units; the hours are the same for every grade.", [
            ("Interior door, prehung, 2'-8\" x 6'-8\"", "CA", "1.00", "Ea", "118.00", "196.00", "340.00"),
            ("Exterior door, prehung, 3'-0\" x 6'-8\"", "CA", "2.00", "Ea", "265.00", "425.00", "780.00"),
            ("Vinyl window, single hung, 3'-0\" x 4'-0\"", "CA", "1.25", "Ea", "215.00", "310.00", "465.00"),
            ("Vinyl window, slider, 4'-0\" x 3'-0\"", "CA", "1.25", "Ea", "228.00", "325.00", "480.00"),
            ("Bifold closet door, 4'-0\"", "CA", "1.00", "Ea", "92.00", "155.00", "285.00"),
        ]),
    ]),
    ("08 Doors and Windows", "Door Hardware", [
        ("2M", "Grade\tResidential\tCommercial", "Material only; installation is in the door lines.", [
            ("Passage set, lever", "24.50", "118.00"),
            ("Privacy set, lever", "29.50", "134.00"),
            ("Entry lockset, keyed, lever", "48.00", "215.00"),
            ("Deadbolt, single cylinder", "32.00", "145.00"),
            ("Hinges, 3-1/2\", per pair", "7.80", "24.50"),
            ("Door stop, wall mount", "4.20", "12.80"),
        ]),
    ]),
    ("09 Finishes", "Drywall", [
        ("5HUT", "Gypsum Board" + HOURLY_HEAD, "Hung, taped and finished to level 4 unless noted.", [
            ("Gypsum board 1/2\", walls", "DW", "0.017", "SF", "0.52"),
            ("Gypsum board 1/2\", ceilings", "DW", "0.020", "SF", "0.55"),
            ("Gypsum board 5/8\" type X, fire rated", "DW", "0.019", "SF", "0.68"),
            ("Moisture resistant board 1/2\"", "DW", "0.018", "SF", "0.74"),
            ("Corner bead, metal", "DW", "0.02", "LF", "0.38"),
            ("Level 5 skim coat, add", "DW", "0.008", "SF", "0.12"),
        ]),
    ]),
    ("09 Finishes", "Painting", [
        ("5HUT", "Painting" + HOURLY_HEAD, "Two coats over primer unless noted; prep included.", [
            ("Primer, new drywall", "PA", "0.004", "SF", "0.09"),
            ("Latex, walls, 2 coats", "PA", "0.007", "SF", "0.16"),
            ("Latex, ceilings, 2 coats", "PA", "0.008", "SF", "0.14"),
            ("Enamel, doors, per side", "PA", "0.60", "Ea", "4.80"),
            ("Exterior acrylic, trim and fascia", "PA", "0.02", "LF", "0.22"),
            ("Exterior acrylic, siding, 2 coats", "PA", "0.009", "SF", "0.21"),
            ("Stain and seal, deck", "PA", "0.006", "SF", "0.18"),
        ]),
    ]),
    ("09 Finishes", "Flooring", [
        ("5HUT", "Flooring" + HOURLY_HEAD, None, [
            ("Vinyl plank, click lock", "CA", "0.025", "SF", "3.45"),
            ("Ceramic tile, 12x12, thinset", "CA", "0.09", "SF", "3.10"),
            ("Carpet, with pad", "CA", "0.15", "SY", "28.50"),
            ("Rubber base, 4\"", "CA", "0.025", "LF", "1.35"),
            ("Hardwood, oak strip, prefinished", "CA", "0.05", "SF", "6.80"),
            ("Epoxy floor coating, 2 part", "PA", "0.012", "SF", "0.95"),
        ]),
    ]),
    ("16 Electrical", "Wiring and Devices", [
        ("5HUT", "Wiring" + HOURLY_HEAD, "Residential wiring in open walls.", [
            ("NM-B cable 12/2 with ground", "EL", "0.02", "LF", "0.78"),
            ("NM-B cable 14/2 with ground", "EL", "0.018", "LF", "0.55"),
            ("Device box, plastic, new work", "EL", "0.15", "Ea", "1.15"),
            ("Duplex receptacle, 20 A", "EL", "0.25", "Ea", "4.20"),
            ("GFCI receptacle, 20 A", "EL", "0.30", "Ea", "21.50"),
            ("Single pole switch, 15 A", "EL", "0.20", "Ea", "3.10"),
            ("Load center, 100 A, 20 space", "EL", "4.00", "Ea", "185.00"),
        ]),
    ]),
    ("16 Electrical", "Lighting", [
        ("5HUT", "Lighting" + HOURLY_HEAD, "Fixtures with lamps, hung and connected.", [
            ("LED shop light, 4', 4,000 lm", "EL", "0.50", "Ea", "42.00"),
            ("LED wall pack, exterior, 30 W", "EL", "0.75", "Ea", "88.00"),
            ("Recessed downlight, 6\" LED", "EL", "0.60", "Ea", "28.50"),
            ("Porch light, wall mount", "EL", "0.50", "Ea", "46.00"),
            ("Exit sign, LED, battery backup", "EL", "0.75", "Ea", "58.00"),
            ("Occupancy sensor, wall switch", "EL", "0.35", "Ea", "38.00"),
        ]),
    ]),
    ("17 Subcontracts and Labor", "Subcontract Prices", [
        ("4UT", "Grade\t\tEconomy\tStandard\tPremium", "Installed prices from specialty subcontractors.", [
            ("Garage door, sectional steel, 16' x 7'", "Ea", "1,480.00", "1,960.00", "3,150.00"),
            ("Garage door, sectional steel, 9' x 7'", "Ea", "890.00", "1,180.00", "1,940.00"),
            ("Garage door opener, 1/2 HP", "Ea", "385.00", "495.00", "690.00"),
            ("Seamless gutter, aluminum, 5\" K", "LF", "7.20", "8.95", "12.40"),
            ("Downspout, aluminum, 2x3", "LF", "6.40", "7.85", "10.90"),
            ("Underground feeder to outbuilding", "LF", "24.50", "31.00", "42.00"),
            ("Termite pretreatment, slab", "SF", "0.38", "0.52", "0.75"),
        ]),
    ]),
    ("17 Subcontracts and Labor", "Crew Hourly Rates", [
        ("4L", "Per hour\tStraight time\tOvertime\tDouble time\tNight shift", "Labor only, at the rates of the labor table.", []),
    ]),
]

# The crew hourly rates page: one 4L line per crew of the labor table.
for code, _, description, rate in LABOR:
    r = Decimal(rate)
    PAGES[-1][2][0][3].append(
        (description, str(r), str(money(r * Decimal("1.5"))), str(money(r * 2)),
         str(money(r * Decimal("1.10")))))

# The sections after a page's first begin pages of their own (a costbook window shows one section
# heading, over the top of the page), under these titles.
SECTION_PAGES = {
    "Base and Drainage": "Base and Drainage",
    "Placing": "Placing Reinforcing",
    "Placing Concrete": "Placing Concrete",
    "Finishing": "Concrete Finishing",
    "Brick Veneer": "Brick Veneer",
    "Connectors": "Connectors",
    "Thickness": "Structural Panels",
    "Roof Framing": "Roof Framing",
    "Sheathing": "Sheathing and Fascia",
    "Installation": "Cabinet Installation",
}

HOURLY = {"5HUT", "6HUET", "6HUTS"}
PRICE_COUNT = {"2M": 2, "3E": 3, "3M": 3, "3UM": 2, "4L": 4, "4M": 4, "4UM": 3, "5HUM": 3, "5M": 5, "5UM": 4,
               "6M": 6, "4UT": 3}
WITH_UNIT = {"3UM", "4UM", "5UM", "4UT", "5HUM"}


def keyword_root(division):
    return division.split(" ", 1)[1].split(" ")[0]


def cost_line(kind, line, keywords):
    extras = line[-1] if isinstance(line[-1], dict) else {}
    fields = list(line[:-1] if extras else line)
    description = fields.pop(0)
    if extras.get("uid"):
        description += " [<UID:%s>]" % extras["uid"]
    if kind in HOURLY:
        craft, hours, unit, material = fields[:4]
        equipment = money(fields[4].replace(",", "")) if kind == "6HUET" else Decimal(0)
        material = money(material.replace(",", ""))
        labor = unit_labor(craft, hours)
        total = material + labor + equipment
        cells = ["%s@%s" % (craft, hours_text(hours)), unit, str(material), str(labor)]
        if kind == "6HUET":
            cells.append(str(equipment))
        cells.append(str(total))
        if kind == "6HUTS":
            # The seventh field the program does not read: the total with the installer's markup.
            cells.append(str(money(total * Decimal("1.25"))))
    else:
        cells = []
        if kind == "5HUM":
            cells.append("%s@%s" % (fields.pop(0), hours_text(fields.pop(0))))
        if kind in WITH_UNIT:
            cells.append(fields.pop(0))
        assert len(fields) == PRICE_COUNT[kind], (kind, description, fields)
        cells += [str(money(f.replace(",", ""))) for f in fields]
    attrs = list(extras.get("attrs", []))
    words = extras.get("keywords", keywords)
    if words:
        attrs.append("KEYWORDS(" + ",".join('"%s"' % k for k in words) + ")")
    tag = kind + ("[" + ";".join(attrs) + "]" if attrs else "")
    return "%s| |%s\t%s" % (tag, description, "\t".join(cells))


def main():
    book = [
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
        "P1| |How to Use This Book",
        "HDR1| |How to Use This Book",
        "TXT| |Prices are for new work by a general contractor's own crews, before overhead and profit.",
        "TXT| |Labor is the hours per unit times the crew's hourly rate in the labor table "
        "(Craft@Hrs gives the crew code and the hours).",
        "TXT| |Material prices are delivered to the job, with normal waste. Equipment is the machine's "
        "hourly cost while it works.",
        "TXT| |Lines with several prices offer one price per column: pick the length, size, grade or "
        "rental period when you add the line to an estimate.",
        "TXT| |Copyright (c) 2026 Sample Publishing. Cost Guide(tm) is a mark of its owner.",
        "TNOEDIT| |Prices change; check local conditions before bidding.",
        "LINE| |",
    ]
    index = [("HELP", "How to use this book", "1")]
    kinds = {}
    page_number = 1
    division_seen = set()
    block_done = False
    for division, first_title, sections in PAGES:
        root = keyword_root(division)
        for number, (kind, heading, note, lines) in enumerate(sections):
            title = first_title if number == 0 else SECTION_PAGES[heading.split("\t")[0]]
            page_number += 1
            if number:
                book.append("LINE| |")
            book.append("P%d| |%s - %s" % (page_number, division, title))
            # Every page carries its division's heading, which the window shows over the page.
            book.append("HDR1| |%s" % division)
            if division not in division_seen:
                division_seen.add(division)
                index.append((root.upper()[:11], division, str(page_number)))
            index.append((title.upper().replace(" ", "").replace("-", "")[:11],
                          ("%s, %s" % (title, root.lower()))[:35], str(page_number)))
            book.append("SUBHEAD-%s| |%s" % (kind, heading))
            # A section of priced columns is named by its page; its own heading names the columns.
            section = title if kind in PRICE_COUNT else heading.split("\t")[0]
            keywords = ["%s:%s" % (root, section.split()[0])]
            use_block = not block_done and root == "Concrete" and title == "Forms"
            if use_block:
                # The form lines make one bookmark for the whole group: from the section's note to
                # the closing note under its lines, both text a reader of the page needs.
                book.append('TXT[BLOCKSTART(1);KEYWORDS("Formwork")]| |%s' % note)
                keywords = ["Concrete:Forms"]
            elif note:
                book.append("TXT| |%s" % note)
            for line in lines:
                book.append(cost_line(kind, line, keywords))
                kinds[kind] = kinds.get(kind, 0) + 1
            if use_block:
                book.append("TXT[BLOCKEND(1)]| |Forms over 8' high: add 15% to the labor for staging and bracing.")
                block_done = True
        book.append("LINE| |")
    index.sort()
    labor = ["%s\t%s\t%s\t%s" % row for row in LABOR]
    cost_lines = sum(kinds.values())
    assert len(kinds) == 15 and min(kinds.values()) >= 5, kinds
    assert cost_lines >= 150 and page_number >= 20, (cost_lines, page_number)
    (HERE / "SampleBook.txt").write_bytes(("\r\n".join(book) + "\r\n").encode("cp1252"))
    (HERE / "SampleLabor.txt").write_bytes(("\r\n".join(labor) + "\r\n").encode("cp1252"))
    (HERE / "SampleIndex.txt").write_bytes(
        ("\r\n".join("%s| |%s| |%s" % row for row in index) + "\r\n").encode("cp1252"))
    print("%d pages, %d cost lines" % (page_number, cost_lines))


main()
