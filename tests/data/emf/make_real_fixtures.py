#!/usr/bin/python3
"""Makes the real metafiles of tests/data/emf and tests/data/wmf with LibreOffice (7.4, driven
through its UNO bridge) and Inkscape (1.2), each with the exporting tool's own PNG of the same
picture at the same size: the references the decoder tests compare our drawing with.

    apt-get install libreoffice-draw libreoffice-calc python3-uno inkscape   # not needed by CI
    /usr/bin/python3 tests/data/emf/make_real_fixtures.py

Writes:
  emf/office_chart.emf      a LibreOffice bar chart with a Russian title and legend
  emf/office_drawing.emf    LibreOffice Draw shapes: fills, outlines, dashes, curves, text
  wmf/office_clipart.wmf    the same drawing exported as a placeable WMF
  emf/inkscape_drawing.emf  tests/data/emf/inkscape_drawing.svg exported by Inkscape
  wmf/inkscape_drawing.wmf  the same as WMF
and <name>.png beside each.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

import uno
from com.sun.star.awt import Point, Size
from com.sun.star.beans import PropertyValue

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.dirname(HERE)


def props(**values):
    out = []
    for name, value in values.items():
        p = PropertyValue()
        p.Name = name
        p.Value = value
        out.append(p)
    return tuple(out)


def start_office(profile):
    pipe = "vistorra_fixtures_%d" % os.getpid()
    office = subprocess.Popen(["soffice", "--headless", "--invisible", "--norestore", "--nologo",
                               "-env:UserInstallation=file://" + profile,
                               "--accept=pipe,name=%s;urp;" % pipe])
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    for _ in range(120):
        try:
            ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            return office, ctx
        except Exception:
            time.sleep(0.5)
    raise SystemExit("LibreOffice did not start")


def emf_size_at_96_dpi(path):
    with open(path, "rb") as f:
        header = f.read(40)
    left, top, right, bottom = struct.unpack_from("<4i", header, 24)
    return round((right - left) * 96 / 2540), round((bottom - top) * 96 / 2540)


def wmf_size_at_96_dpi(path):
    with open(path, "rb") as f:
        header = f.read(22)
    left, top, right, bottom, inch = struct.unpack_from("<4hH", header, 6)
    return round(abs(right - left) * 96 / inch), round(abs(bottom - top) * 96 / inch)


def export(ctx, page, path, media_type, size=None):
    gef = ctx.ServiceManager.createInstanceWithContext("com.sun.star.drawing.GraphicExportFilter", ctx)
    gef.setSourceDocument(page)
    data = ()
    if size is not None:
        data = props(PixelWidth=size[0], PixelHeight=size[1])
    gef.filter(props(URL=uno.systemPathToFileUrl(path), MediaType=media_type, FilterData=uno.Any(
        "[]com.sun.star.beans.PropertyValue", data)))


def shape(doc, page, kind, x, y, w, h, **values):
    s = doc.createInstance("com.sun.star.drawing." + kind)
    page.add(s)
    s.Position = Point(x, y)
    s.Size = Size(w, h)
    for name, value in values.items():
        setattr(s, name, value)
    return s


def new_page(desktop, width, height):
    """A Draw document whose one page is exactly the picture: no margins, so that the page's
    PNG and the metafile of its shapes cover the same area."""
    doc = desktop.loadComponentFromURL("private:factory/sdraw", "_blank", 0, props(Hidden=True))
    page = doc.DrawPages.getByIndex(0)
    page.BorderLeft = page.BorderRight = page.BorderTop = page.BorderBottom = 0
    page.Width = width
    page.Height = height
    return doc, page


def chart(ctx, desktop, out):
    doc, page = new_page(desktop, 16000, 10000)
    ole = doc.createInstance("com.sun.star.drawing.OLE2Shape")
    page.add(ole)
    ole.CLSID = "12dcae26-281f-416f-a234-c3086127382e"
    ole.Position = Point(0, 0)
    ole.Size = Size(16000, 10000)
    model = ole.Model
    model.setDiagram(model.createInstance("com.sun.star.chart.BarDiagram"))
    data = model.getData()
    data.setData(((12.0, 7.0, 9.0), (15.0, 9.0, 6.0), (9.0, 12.0, 11.0), (18.0, 10.0, 14.0)))
    data.setRowDescriptions(("I кв.", "II кв.", "III кв.", "IV кв."))
    data.setColumnDescriptions(("Север", "Юг", "Запад"))
    model.HasMainTitle = True
    model.Title.String = "Продажи по регионам"
    model.HasLegend = True
    emf = os.path.join(DATA, "emf", out + ".emf")
    export(ctx, page, emf, "image/x-emf")
    export(ctx, page, os.path.join(DATA, "emf", out + ".png"), "image/png", emf_size_at_96_dpi(emf))
    doc.close(True)


def drawing(ctx, desktop):
    doc, page = new_page(desktop, 14000, 9000)
    # A house in a landscape: sky, sun, hill, house with a roof, windows and a door, a fence of
    # dashed lines, a curved path and a caption in two scripts.
    shape(doc, page, "RectangleShape", 0, 0, 14000, 9000, FillColor=0xBFE3FF, LineColor=0x1F3F7F,
          LineWidth=50)
    shape(doc, page, "EllipseShape", 11500, 1600, 2400, 2400, FillColor=0xFFD21F, LineColor=0xE08000,
          LineWidth=80)
    shape(doc, page, "EllipseShape", 0, 6000, 14000, 3000, FillColor=0x4FA83F, LineStyle=0)
    shape(doc, page, "RectangleShape", 4000, 4500, 5000, 3500, FillColor=0xE8D2A0, LineColor=0x5A3A1A,
          LineWidth=70)
    roof = shape(doc, page, "PolyPolygonShape", 3500, 2500, 6000, 2000, FillColor=0xB03020, LineColor=0x5A1A10,
                 LineWidth=70)
    roof.PolyPolygon = ((Point(3500, 4500), Point(6500, 2500), Point(9500, 4500)),)
    shape(doc, page, "RectangleShape", 4600, 5200, 1200, 1100, FillColor=0xFFFFFF, LineColor=0x303030,
          LineWidth=40)
    shape(doc, page, "RectangleShape", 7000, 5800, 1300, 2200, FillColor=0x7A4A2A, LineColor=0x303030,
          LineWidth=40)
    for i in range(6):
        line = shape(doc, page, "LineShape", 10000 + i * 700, 6200, 0, 1400, LineColor=0x604020, LineWidth=90)
    fence = shape(doc, page, "LineShape", 9800, 7000, 3900, 0, LineColor=0x604020, LineWidth=60)
    fence.LineStyle = uno.Enum("com.sun.star.drawing.LineStyle", "DASH")
    curve = doc.createInstance("com.sun.star.drawing.OpenBezierShape")
    page.add(curve)
    control = uno.Enum("com.sun.star.drawing.PolygonFlags", "CONTROL")
    normal = uno.Enum("com.sun.star.drawing.PolygonFlags", "NORMAL")
    coords = uno.createUnoStruct("com.sun.star.drawing.PolyPolygonBezierCoords")
    coords.Coordinates = ((Point(1500, 2500), Point(2500, 1200), Point(3500, 3800), Point(4500, 2200)),)
    coords.Flags = ((normal, control, control, normal),)
    curve.PolyPolygonBezier = coords
    curve.LineColor = 0x8030A0
    curve.LineWidth = 60
    caption = shape(doc, page, "TextShape", 1500, 7600, 9000, 1200)
    caption.String = "Дом у реки — House"
    caption.CharHeight = 20
    caption.CharFontName = "Liberation Sans"
    caption.CharColor = 0x102040
    emf = os.path.join(DATA, "emf", "office_drawing.emf")
    export(ctx, page, emf, "image/x-emf")
    export(ctx, page, os.path.join(DATA, "emf", "office_drawing.png"), "image/png", emf_size_at_96_dpi(emf))
    wmf = os.path.join(DATA, "wmf", "office_clipart.wmf")
    export(ctx, page, wmf, "image/x-wmf")
    export(ctx, page, os.path.join(DATA, "wmf", "office_clipart.png"), "image/png", wmf_size_at_96_dpi(wmf))
    doc.close(True)


def inkscape():
    svg = os.path.join(HERE, "inkscape_drawing.svg")
    for folder, kind in (("emf", "emf"), ("wmf", "wmf")):
        out = os.path.join(DATA, folder, "inkscape_drawing." + kind)
        subprocess.run(["inkscape", svg, "--export-type=" + kind, "--export-filename=" + out], check=True,
                       stderr=subprocess.DEVNULL)
        # The PNG covers the area the metafile's header declares (Inkscape's EMF frame is a
        # little larger than the page), at 96 dots per inch.
        width, height = (emf_size_at_96_dpi if kind == "emf" else wmf_size_at_96_dpi)(out)
        subprocess.run(["inkscape", svg, "--export-type=png", "--export-dpi=96", "--export-background=white",
                        "--export-background-opacity=1", "--export-area=0:0:%d:%d" % (width, height),
                        "--export-filename=" + os.path.join(DATA, folder, "inkscape_drawing.png")], check=True,
                       stderr=subprocess.DEVNULL)


def main():
    profile = tempfile.mkdtemp(prefix="vistorra-lo-")
    office, ctx = start_office(profile)
    try:
        desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        try:
            chart(ctx, desktop, "office_chart")
            drawing(ctx, desktop)
        finally:
            try:
                desktop.terminate()
            except Exception:
                pass
    finally:
        try:
            office.wait(timeout=30)
        except subprocess.TimeoutExpired:
            office.kill()
        shutil.rmtree(profile, ignore_errors=True)
    inkscape()


if __name__ == "__main__":
    sys.exit(main())
