#!/usr/bin/env python3
"""Write the office-format built-in templates.

Usage: make-office-templates.py [OUTPUT_DIR]

OUTPUT_DIR defaults to resources/Templates next to this script's parent.
Produces Document.odt, Spreadsheet.ods, Presentation.odp (OpenDocument 1.2)
and Document.docx, Spreadsheet.xlsx, Presentation.pptx (Office Open XML).

The output is reproducible: entry order, timestamps, permissions and
compression level are fixed, so re-running the script with the same
Python/zlib gives byte-identical files. Only the standard library is used.

Edit the XML here and re-run; never edit the generated files by hand.
tests/resources/tst_builtintemplates checks that the committed files match
what this script writes.
"""

import pathlib
import re
import sys
import zipfile

# DOS timestamps cannot go earlier than 1980.
ZIP_TIMESTAMP = (1980, 1, 1, 0, 0, 0)
ZIP_FILE_MODE = 0o100644
DEFLATE_LEVEL = 9

XML_DECL = '<?xml version="1.0" encoding="UTF-8"?>\n'
XML_DECL_STANDALONE = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'


def xml(body, declaration=XML_DECL):
    """Strip the indentation and line wrapping used for readability here.

    Whitespace-only runs between two tags are dropped, and attribute lists
    wrapped over several lines are joined; none of the templates has text
    content that spans lines or relies on such whitespace.
    """
    body = re.sub(r">\s+<", "><", body.strip())
    body = re.sub(r"\s*\n\s*", " ", body)
    return (declaration + body).encode("utf-8")


def write_zip(path, entries):
    """entries: list of (name, data, stored)."""
    tmp = path.with_name(path.name + ".tmp")
    with zipfile.ZipFile(tmp, "w") as archive:
        for name, data, stored in entries:
            info = zipfile.ZipInfo(name, date_time=ZIP_TIMESTAMP)
            info.create_system = 3  # Unix, so external_attr carries the mode
            info.external_attr = ZIP_FILE_MODE << 16
            if stored:
                info.compress_type = zipfile.ZIP_STORED
                archive.writestr(info, data)
            else:
                info.compress_type = zipfile.ZIP_DEFLATED
                archive.writestr(info, data, compresslevel=DEFLATE_LEVEL)
    tmp.chmod(0o644)
    tmp.replace(path)


# --------------------------------------------------------------------------
# OpenDocument
# --------------------------------------------------------------------------

ODF_VERSION = "1.2"

ODF_NAMESPACES = (
    'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
    'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
    'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
    'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
    'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
    'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" '
    'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
    'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
    'xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" '
    'xmlns:dc="http://purl.org/dc/elements/1.1/"'
)


def odf_content(body):
    return xml(f"""
<office:document-content {ODF_NAMESPACES} office:version="{ODF_VERSION}">
  <office:automatic-styles/>
  <office:body>{body}</office:body>
</office:document-content>
""")


def odf_styles(styles, automatic="", master=""):
    return xml(f"""
<office:document-styles {ODF_NAMESPACES} office:version="{ODF_VERSION}">
  <office:styles>{styles}</office:styles>
  <office:automatic-styles>{automatic}</office:automatic-styles>
  <office:master-styles>{master}</office:master-styles>
</office:document-styles>
""")


# No dates or author: a new file made from the template should not claim
# to have been created when the template was.
ODF_META = xml(f"""
<office:document-meta {ODF_NAMESPACES} office:version="{ODF_VERSION}">
  <office:meta>
    <meta:generator>Papernest</meta:generator>
  </office:meta>
</office:document-meta>
""")


def odf_manifest(media_type, parts):
    entries = "".join(
        f'<manifest:file-entry manifest:full-path="{name}" manifest:media-type="text/xml"/>'
        for name in parts
    )
    return xml(f"""
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="{ODF_VERSION}">
  <manifest:file-entry manifest:full-path="/" manifest:version="{ODF_VERSION}" manifest:media-type="{media_type}"/>
  {entries}
</manifest:manifest>
""")


def odf_package(media_type, content, styles):
    parts = [("content.xml", content), ("styles.xml", styles), ("meta.xml", ODF_META)]
    # The mimetype entry must come first, uncompressed and without an extra
    # field, so that the media type sits at a fixed offset in the file.
    entries = [("mimetype", media_type.encode("ascii"), True)]
    entries.append(("META-INF/manifest.xml", odf_manifest(media_type, [n for n, _ in parts]), False))
    entries += [(name, data, False) for name, data in parts]
    return entries


ODT = odf_package(
    "application/vnd.oasis.opendocument.text",
    odf_content("""
    <office:text>
      <text:p text:style-name="Standard"/>
    </office:text>
"""),
    odf_styles("""
    <style:default-style style:family="paragraph">
      <style:paragraph-properties fo:margin-top="0cm" fo:margin-bottom="0.25cm"/>
      <style:text-properties fo:font-size="12pt"/>
    </style:default-style>
    <style:style style:name="Standard" style:family="paragraph" style:class="text"/>
"""),
)

ODS = odf_package(
    "application/vnd.oasis.opendocument.spreadsheet",
    odf_content("""
    <office:spreadsheet>
      <table:table table:name="Sheet1">
        <table:table-column/>
        <table:table-row>
          <table:table-cell/>
        </table:table-row>
      </table:table>
    </office:spreadsheet>
"""),
    odf_styles("""
    <style:default-style style:family="table-cell">
      <style:text-properties fo:font-size="10pt"/>
    </style:default-style>
    <style:style style:name="Default" style:family="table-cell"/>
"""),
)

# 16:9 slide, 28 cm x 15.75 cm.
ODP = odf_package(
    "application/vnd.oasis.opendocument.presentation",
    odf_content("""
    <office:presentation>
      <draw:page draw:name="Slide 1" draw:master-page-name="Default"
                 presentation:presentation-page-layout-name="TitleSlide">
        <draw:frame presentation:style-name="Default-title" draw:layer="layout"
                    svg:x="3.5cm" svg:y="2.58cm" svg:width="21cm" svg:height="5.48cm"
                    presentation:class="title" presentation:placeholder="true">
          <draw:text-box/>
        </draw:frame>
        <draw:frame presentation:style-name="Default-subtitle" draw:layer="layout"
                    svg:x="3.5cm" svg:y="8.27cm" svg:width="21cm" svg:height="3.8cm"
                    presentation:class="subtitle" presentation:placeholder="true">
          <draw:text-box/>
        </draw:frame>
      </draw:page>
    </office:presentation>
"""),
    odf_styles(
        """
    <style:presentation-page-layout style:name="TitleSlide" style:display-name="Title Slide">
      <presentation:placeholder presentation:object="title"
                                svg:x="3.5cm" svg:y="2.58cm" svg:width="21cm" svg:height="5.48cm"/>
      <presentation:placeholder presentation:object="subtitle"
                                svg:x="3.5cm" svg:y="8.27cm" svg:width="21cm" svg:height="3.8cm"/>
    </style:presentation-page-layout>
    <style:style style:name="Default-title" style:family="presentation">
      <style:graphic-properties draw:stroke="none" draw:fill="none" draw:textarea-vertical-align="middle"/>
      <style:paragraph-properties fo:text-align="center"/>
      <style:text-properties fo:font-size="44pt"/>
    </style:style>
    <style:style style:name="Default-subtitle" style:family="presentation">
      <style:graphic-properties draw:stroke="none" draw:fill="none" draw:textarea-vertical-align="middle"/>
      <style:paragraph-properties fo:text-align="center"/>
      <style:text-properties fo:font-size="28pt"/>
    </style:style>
    <style:style style:name="Default-outline1" style:family="presentation">
      <style:graphic-properties draw:stroke="none" draw:fill="none"/>
      <style:text-properties fo:font-size="28pt"/>
    </style:style>
""",
        automatic="""
    <style:page-layout style:name="PM1">
      <style:page-layout-properties fo:margin-top="0cm" fo:margin-bottom="0cm"
                                    fo:margin-left="0cm" fo:margin-right="0cm"
                                    fo:page-width="28cm" fo:page-height="15.75cm"
                                    style:print-orientation="landscape"/>
    </style:page-layout>
""",
        master="""
    <style:master-page style:name="Default" style:page-layout-name="PM1">
      <draw:frame presentation:style-name="Default-title" draw:layer="backgroundobjects"
                  svg:x="1.93cm" svg:y="0.84cm" svg:width="24.15cm" svg:height="3.04cm"
                  presentation:class="title" presentation:placeholder="true">
        <draw:text-box/>
      </draw:frame>
      <draw:frame presentation:style-name="Default-outline1" draw:layer="backgroundobjects"
                  svg:x="1.93cm" svg:y="4.19cm" svg:width="24.15cm" svg:height="9.99cm"
                  presentation:class="outline" presentation:placeholder="true">
        <draw:text-box/>
      </draw:frame>
    </style:master-page>
""",
    ),
)


# --------------------------------------------------------------------------
# Office Open XML
# --------------------------------------------------------------------------

REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
CT_OFFICE = "application/vnd.openxmlformats-officedocument"


def ooxml(body):
    return xml(body, XML_DECL_STANDALONE)


def content_types(overrides):
    items = "".join(
        f'<Override PartName="/{name}" ContentType="{ctype}"/>' for name, ctype in overrides
    )
    return ooxml(f"""
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
  <Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
  <Default Extension="xml" ContentType="application/xml"/>
  <Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>
  <Override PartName="/docProps/app.xml" ContentType="{CT_OFFICE}.extended-properties+xml"/>
  {items}
</Types>
""")


def relationships(rels):
    """rels: list of (type, target); type is a full URI or a name under REL."""
    items = "".join(
        f'<Relationship Id="rId{i}" Type="{kind if "://" in kind else REL + "/" + kind}" Target="{target}"/>'
        for i, (kind, target) in enumerate(rels, start=1)
    )
    return ooxml(f'<Relationships xmlns="{PKG_REL}">{items}</Relationships>')


def package_rels(main_part):
    return relationships([
        ("officeDocument", main_part),
        (PKG_REL + "/metadata/core-properties", "docProps/core.xml"),
        ("extended-properties", "docProps/app.xml"),
    ])


# Empty on purpose; see ODF_META.
CORE_PROPS = ooxml("""
<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties"
                   xmlns:dc="http://purl.org/dc/elements/1.1/"
                   xmlns:dcterms="http://purl.org/dc/terms/"
                   xmlns:dcmitype="http://purl.org/dc/dcmitype/"
                   xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"/>
""")

APP_PROPS = ooxml("""
<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"
            xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">
  <Application>Papernest</Application>
</Properties>
""")


def ooxml_package(main_part, overrides, parts):
    """parts: list of (name, data) besides the package-level ones."""
    entries = [
        ("[Content_Types].xml", content_types(overrides)),
        ("_rels/.rels", package_rels(main_part)),
        ("docProps/core.xml", CORE_PROPS),
        ("docProps/app.xml", APP_PROPS),
    ] + parts
    return [(name, data, False) for name, data in entries]


W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
WML = CT_OFFICE + ".wordprocessingml"

DOCX = ooxml_package(
    "word/document.xml",
    [
        ("word/document.xml", WML + ".document.main+xml"),
        ("word/styles.xml", WML + ".styles+xml"),
    ],
    [
        ("word/document.xml", ooxml(f"""
<w:document xmlns:w="{W_NS}" xmlns:r="{REL}">
  <w:body>
    <w:p/>
  </w:body>
</w:document>
""")),
        ("word/_rels/document.xml.rels", relationships([("styles", "styles.xml")])),
        ("word/styles.xml", ooxml(f"""
<w:styles xmlns:w="{W_NS}">
  <w:docDefaults>
    <w:rPrDefault>
      <w:rPr>
        <w:rFonts w:ascii="Calibri" w:eastAsia="Calibri" w:hAnsi="Calibri" w:cs="Calibri"/>
        <w:sz w:val="22"/>
        <w:szCs w:val="22"/>
      </w:rPr>
    </w:rPrDefault>
    <w:pPrDefault>
      <w:pPr>
        <w:spacing w:after="160" w:line="259" w:lineRule="auto"/>
      </w:pPr>
    </w:pPrDefault>
  </w:docDefaults>
  <w:style w:type="paragraph" w:default="1" w:styleId="Normal">
    <w:name w:val="Normal"/>
    <w:qFormat/>
  </w:style>
  <w:style w:type="character" w:default="1" w:styleId="DefaultParagraphFont">
    <w:name w:val="Default Paragraph Font"/>
    <w:uiPriority w:val="1"/>
    <w:semiHidden/>
    <w:unhideWhenUsed/>
  </w:style>
</w:styles>
""")),
    ],
)

S_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
SML = CT_OFFICE + ".spreadsheetml"

XLSX = ooxml_package(
    "xl/workbook.xml",
    [
        ("xl/workbook.xml", SML + ".sheet.main+xml"),
        ("xl/worksheets/sheet1.xml", SML + ".worksheet+xml"),
        ("xl/styles.xml", SML + ".styles+xml"),
    ],
    [
        ("xl/workbook.xml", ooxml(f"""
<workbook xmlns="{S_NS}" xmlns:r="{REL}">
  <bookViews>
    <workbookView activeTab="0"/>
  </bookViews>
  <sheets>
    <sheet name="Sheet1" sheetId="1" r:id="rId1"/>
  </sheets>
</workbook>
""")),
        ("xl/_rels/workbook.xml.rels", relationships([
            ("worksheet", "worksheets/sheet1.xml"),
            ("styles", "styles.xml"),
        ])),
        ("xl/worksheets/sheet1.xml", ooxml(f"""
<worksheet xmlns="{S_NS}" xmlns:r="{REL}">
  <dimension ref="A1"/>
  <sheetViews>
    <sheetView tabSelected="1" workbookViewId="0"/>
  </sheetViews>
  <sheetFormatPr defaultRowHeight="15"/>
  <sheetData/>
  <pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>
</worksheet>
""")),
        ("xl/styles.xml", ooxml(f"""
<styleSheet xmlns="{S_NS}">
  <fonts count="1">
    <font><sz val="11"/><name val="Calibri"/><family val="2"/></font>
  </fonts>
  <fills count="2">
    <fill><patternFill patternType="none"/></fill>
    <fill><patternFill patternType="gray125"/></fill>
  </fills>
  <borders count="1">
    <border><left/><right/><top/><bottom/><diagonal/></border>
  </borders>
  <cellStyleXfs count="1">
    <xf numFmtId="0" fontId="0" fillId="0" borderId="0"/>
  </cellStyleXfs>
  <cellXfs count="1">
    <xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>
  </cellXfs>
  <cellStyles count="1">
    <cellStyle name="Normal" xfId="0" builtinId="0"/>
  </cellStyles>
</styleSheet>
""")),
    ],
)

A_NS = "http://schemas.openxmlformats.org/drawingml/2006/main"
P_NS = "http://schemas.openxmlformats.org/presentationml/2006/main"
PML = CT_OFFICE + ".presentationml"
PML_NAMESPACES = f'xmlns:a="{A_NS}" xmlns:r="{REL}" xmlns:p="{P_NS}"'

# Shared opening of every shape tree.
SP_TREE_GROUP = """
<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>
<p:grpSpPr>
  <a:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/><a:chOff x="0" y="0"/><a:chExt cx="0" cy="0"/></a:xfrm>
</p:grpSpPr>
"""


def placeholder(shape_id, name, ph, geometry="", list_style="", prompt=""):
    """A placeholder shape; geometry is (x, y, cx, cy) in EMU or empty to inherit."""
    sp_pr = "<p:spPr/>"
    if geometry:
        x, y, cx, cy = geometry
        sp_pr = (f'<p:spPr><a:xfrm><a:off x="{x}" y="{y}"/><a:ext cx="{cx}" cy="{cy}"/></a:xfrm>'
                 '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr>')
    run = f"<a:r><a:rPr/><a:t>{prompt}</a:t></a:r>" if prompt else ""
    return f"""
<p:sp>
  <p:nvSpPr>
    <p:cNvPr id="{shape_id}" name="{name}"/>
    <p:cNvSpPr><a:spLocks noGrp="1"/></p:cNvSpPr>
    <p:nvPr>{ph}</p:nvPr>
  </p:nvSpPr>
  {sp_pr}
  <p:txBody>
    <a:bodyPr/>
    <a:lstStyle>{list_style}</a:lstStyle>
    <a:p>{run}<a:endParaRPr/></a:p>
  </p:txBody>
</p:sp>
"""


def text_level(size, extra_attrs="", spacing="", bullet="<a:buNone/>", font="mn"):
    return (f'<a:lvl1pPr{extra_attrs} defTabSz="914400" rtl="0" eaLnBrk="1" latinLnBrk="0" hangingPunct="1">'
            f'<a:lnSpc><a:spcPct val="90000"/></a:lnSpc>{spacing}{bullet}'
            f'<a:defRPr sz="{size}" kern="1200"><a:solidFill><a:schemeClr val="tx1"/></a:solidFill>'
            f'<a:latin typeface="+{font}-lt"/><a:ea typeface="+{font}-ea"/><a:cs typeface="+{font}-cs"/>'
            '</a:defRPr></a:lvl1pPr>')


BODY_BULLET = '<a:buFont typeface="Arial"/><a:buChar char="\u2022"/>'

# 16:9 slide, 12192000 x 6858000 EMU.
SLIDE_MASTER = ooxml(f"""
<p:sldMaster {PML_NAMESPACES}>
  <p:cSld>
    <p:bg><p:bgRef idx="1001"><a:schemeClr val="bg1"/></p:bgRef></p:bg>
    <p:spTree>
      {SP_TREE_GROUP}
      {placeholder(2, "Title Placeholder 1", '<p:ph type="title"/>',
                   (838200, 365125, 10515600, 1325563),
                   prompt="Click to edit Master title style")}
      {placeholder(3, "Text Placeholder 2", '<p:ph type="body" idx="1"/>',
                   (838200, 1825625, 10515600, 4351338),
                   prompt="Click to edit Master text styles")}
    </p:spTree>
  </p:cSld>
  <p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2"
            accent3="accent3" accent4="accent4" accent5="accent5" accent6="accent6"
            hlink="hlink" folHlink="folHlink"/>
  <p:sldLayoutIdLst>
    <p:sldLayoutId id="2147483649" r:id="rId1"/>
  </p:sldLayoutIdLst>
  <p:txStyles>
    <p:titleStyle>{text_level(4400, ' algn="l"', '<a:spcBef><a:spcPct val="0"/></a:spcBef>', font="mj")}</p:titleStyle>
    <p:bodyStyle>{text_level(2800, ' marL="228600" indent="-228600" algn="l"',
                             '<a:spcBef><a:spcPts val="1000"/></a:spcBef>',
                             BODY_BULLET)}</p:bodyStyle>
    <p:otherStyle><a:defPPr><a:defRPr/></a:defPPr>{text_level(1800, ' marL="0" algn="l"')}</p:otherStyle>
  </p:txStyles>
</p:sldMaster>
""")

SLIDE_LAYOUT = ooxml(f"""
<p:sldLayout {PML_NAMESPACES} type="title" preserve="1">
  <p:cSld name="Title Slide">
    <p:spTree>
      {SP_TREE_GROUP}
      {placeholder(2, "Title 1", '<p:ph type="ctrTitle"/>',
                   (1524000, 1122363, 9144000, 2387600),
                   '<a:lvl1pPr algn="ctr"><a:defRPr sz="6000"/></a:lvl1pPr>',
                   "Click to edit Master title style")}
      {placeholder(3, "Subtitle 2", '<p:ph type="subTitle" idx="1"/>',
                   (1524000, 3602038, 9144000, 1655762),
                   '<a:lvl1pPr marL="0" indent="0" algn="ctr"><a:buNone/><a:defRPr sz="2400"/></a:lvl1pPr>',
                   "Click to edit Master subtitle style")}
    </p:spTree>
  </p:cSld>
  <p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>
</p:sldLayout>
""")

SLIDE = ooxml(f"""
<p:sld {PML_NAMESPACES}>
  <p:cSld>
    <p:spTree>
      {SP_TREE_GROUP}
      {placeholder(2, "Title 1", '<p:ph type="ctrTitle"/>')}
      {placeholder(3, "Subtitle 2", '<p:ph type="subTitle" idx="1"/>')}
    </p:spTree>
  </p:cSld>
  <p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>
</p:sld>
""")


def scheme_colour(name, value):
    return f'<a:{name}><a:srgbClr val="{value}"/></a:{name}>'


def line_style(width):
    return (f'<a:ln w="{width}" cap="flat" cmpd="sng" algn="ctr">'
            '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>'
            '<a:prstDash val="solid"/><a:miter lim="800000"/></a:ln>')


THEME = ooxml(f"""
<a:theme xmlns:a="{A_NS}" name="Office Theme">
  <a:themeElements>
    <a:clrScheme name="Office">
      <a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1>
      <a:lt1><a:sysClr val="window" lastClr="FFFFFF"/></a:lt1>
      {scheme_colour("dk2", "44546A")}
      {scheme_colour("lt2", "E7E6E6")}
      {scheme_colour("accent1", "4472C4")}
      {scheme_colour("accent2", "ED7D31")}
      {scheme_colour("accent3", "A5A5A5")}
      {scheme_colour("accent4", "FFC000")}
      {scheme_colour("accent5", "5B9BD5")}
      {scheme_colour("accent6", "70AD47")}
      {scheme_colour("hlink", "0563C1")}
      {scheme_colour("folHlink", "954F72")}
    </a:clrScheme>
    <a:fontScheme name="Office">
      <a:majorFont><a:latin typeface="Calibri Light"/><a:ea typeface=""/><a:cs typeface=""/></a:majorFont>
      <a:minorFont><a:latin typeface="Calibri"/><a:ea typeface=""/><a:cs typeface=""/></a:minorFont>
    </a:fontScheme>
    <a:fmtScheme name="Office">
      <a:fillStyleLst>
        <a:solidFill><a:schemeClr val="phClr"/></a:solidFill>
        <a:solidFill><a:schemeClr val="phClr"><a:tint val="50000"/></a:schemeClr></a:solidFill>
        <a:solidFill><a:schemeClr val="phClr"><a:shade val="80000"/></a:schemeClr></a:solidFill>
      </a:fillStyleLst>
      <a:lnStyleLst>{line_style(6350)}{line_style(12700)}{line_style(19050)}</a:lnStyleLst>
      <a:effectStyleLst>
        <a:effectStyle><a:effectLst/></a:effectStyle>
        <a:effectStyle><a:effectLst/></a:effectStyle>
        <a:effectStyle><a:effectLst/></a:effectStyle>
      </a:effectStyleLst>
      <a:bgFillStyleLst>
        <a:solidFill><a:schemeClr val="phClr"/></a:solidFill>
        <a:solidFill><a:schemeClr val="phClr"><a:tint val="95000"/></a:schemeClr></a:solidFill>
        <a:solidFill><a:schemeClr val="phClr"><a:shade val="90000"/></a:schemeClr></a:solidFill>
      </a:bgFillStyleLst>
    </a:fmtScheme>
  </a:themeElements>
  <a:objectDefaults/>
  <a:extraClrSchemeLst/>
</a:theme>
""")

PPTX = ooxml_package(
    "ppt/presentation.xml",
    [
        ("ppt/presentation.xml", PML + ".presentation.main+xml"),
        ("ppt/slideMasters/slideMaster1.xml", PML + ".slideMaster+xml"),
        ("ppt/slideLayouts/slideLayout1.xml", PML + ".slideLayout+xml"),
        ("ppt/slides/slide1.xml", PML + ".slide+xml"),
        ("ppt/theme/theme1.xml", CT_OFFICE + ".theme+xml"),
        ("ppt/presProps.xml", PML + ".presProps+xml"),
        ("ppt/viewProps.xml", PML + ".viewProps+xml"),
        ("ppt/tableStyles.xml", PML + ".tableStyles+xml"),
    ],
    [
        ("ppt/presentation.xml", ooxml(f"""
<p:presentation {PML_NAMESPACES} saveSubsetFonts="1">
  <p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst>
  <p:sldIdLst><p:sldId id="256" r:id="rId2"/></p:sldIdLst>
  <p:sldSz cx="12192000" cy="6858000"/>
  <p:notesSz cx="6858000" cy="9144000"/>
</p:presentation>
""")),
        ("ppt/_rels/presentation.xml.rels", relationships([
            ("slideMaster", "slideMasters/slideMaster1.xml"),
            ("slide", "slides/slide1.xml"),
            ("theme", "theme/theme1.xml"),
            ("presProps", "presProps.xml"),
            ("viewProps", "viewProps.xml"),
            ("tableStyles", "tableStyles.xml"),
        ])),
        ("ppt/slideMasters/slideMaster1.xml", SLIDE_MASTER),
        ("ppt/slideMasters/_rels/slideMaster1.xml.rels", relationships([
            ("slideLayout", "../slideLayouts/slideLayout1.xml"),
            ("theme", "../theme/theme1.xml"),
        ])),
        ("ppt/slideLayouts/slideLayout1.xml", SLIDE_LAYOUT),
        ("ppt/slideLayouts/_rels/slideLayout1.xml.rels", relationships([
            ("slideMaster", "../slideMasters/slideMaster1.xml"),
        ])),
        ("ppt/slides/slide1.xml", SLIDE),
        ("ppt/slides/_rels/slide1.xml.rels", relationships([
            ("slideLayout", "../slideLayouts/slideLayout1.xml"),
        ])),
        ("ppt/theme/theme1.xml", THEME),
        ("ppt/presProps.xml", ooxml(f'<p:presentationPr {PML_NAMESPACES}/>')),
        ("ppt/viewProps.xml", ooxml(f'<p:viewPr {PML_NAMESPACES}/>')),
        ("ppt/tableStyles.xml", ooxml(
            f'<a:tblStyleLst xmlns:a="{A_NS}" def="{{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}}"/>')),
    ],
)


TEMPLATES = {
    "Document.odt": ODT,
    "Spreadsheet.ods": ODS,
    "Presentation.odp": ODP,
    "Document.docx": DOCX,
    "Spreadsheet.xlsx": XLSX,
    "Presentation.pptx": PPTX,
}


def main(argv):
    if len(argv) > 2 or (len(argv) == 2 and argv[1].startswith("-")):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    if len(argv) == 2:
        out = pathlib.Path(argv[1])
    else:
        out = pathlib.Path(__file__).resolve().parent.parent / "resources" / "Templates"
    out.mkdir(parents=True, exist_ok=True)
    for name, entries in TEMPLATES.items():
        write_zip(out / name, entries)
        print(out / name)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
