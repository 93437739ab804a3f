/*
** A host of the structure codec's XML cursor: a document tree behind the
** eight hooks, one per handle, with a small XML text form of its own so that
** tests and the fuzz target can write documents by hand and read back what
** the codec wrote.
**
** The text form: a <viz> document element whose <f> elements are the
** codec's elements (n the name, v the value, d an array's dimensions),
** nested as the codec nests them, with an array's values as <e> elements.
** Text outside <e> is whitespace only; the five named entities and
** character references are the only references; no DOCTYPE, CDATA or
** processing instruction past the declaration. The tree follows the
** cursor's rules (vizxmldoc.h): writing, mark 1 opens a node and a pop
** closes it, mark 4 gives the dimensions, an "entry" with mark 8 a value of
** the open array; reading, the cursor moves by the depth the handle asks.
*/
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "coretools/vyrbind.h"
#include "modelfile/vizfile.h"
#include "modelfile/vizxmldoc.h"
#include "platform/platutf.h"

struct VizXmlNode {
    std::string name, value, dims;
    std::vector<std::string> entries;
    std::vector<VizXmlNode> children;
};

struct VizXmlDoc {
    VizXmlNode root;                /* the document element: its children lie at depth 0 */
    std::vector<size_t> open;       /* writing: the open nodes, as child indices from root */
    std::vector<size_t> path;       /* reading: the cursor, as child indices from root */
    std::vector<std::string> calls; /* the writing calls, "name=value/marks" and "pop" */
    int stray_pops = 0;
    int resets = 0;
    int moves = 0;
    int fail_move_at = -1; /* the move of this number gives fail_status instead */
    int fail_status = 0;

    VizXmlNode *at(const std::vector<size_t> &p, size_t depth)
    {
        VizXmlNode *n = &root;
        for (size_t i = 0; i < depth && i < p.size(); ++i)
            n = &n->children[p[i]];
        return n;
    }
    const VizXmlNode *current() { return path.empty() ? nullptr : at(path, path.size()); }
};

/* ---- the text form ---- */

inline void viz_xml_escape(std::string &out, const std::string &text)
{
    for (unsigned char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char ref[8];
                snprintf(ref, sizeof ref, "&#x%X;", c);
                out += ref;
            } else {
                out += char(c);
            }
        }
    }
}

inline void viz_xml_write_node(std::string &out, const VizXmlNode &n, int depth)
{
    out.append(size_t(depth) + 1, ' ');
    out += "<f n=\"";
    viz_xml_escape(out, n.name);
    out += '"';
    if (!n.value.empty()) {
        out += " v=\"";
        viz_xml_escape(out, n.value);
        out += '"';
    }
    if (!n.dims.empty()) {
        out += " d=\"";
        viz_xml_escape(out, n.dims);
        out += '"';
    }
    if (n.entries.empty() && n.children.empty()) {
        out += "/>\n";
        return;
    }
    out += '>';
    for (const std::string &e : n.entries) {
        out += "<e>";
        viz_xml_escape(out, e);
        out += "</e>";
    }
    if (!n.children.empty()) {
        out += '\n';
        for (const VizXmlNode &c : n.children)
            viz_xml_write_node(out, c, depth + 1);
        out.append(size_t(depth) + 1, ' ');
    }
    out += "</f>\n";
}

inline std::string viz_xml_text(const VizXmlDoc &doc)
{
    std::string out = "<viz>\n";
    for (const VizXmlNode &c : doc.root.children)
        viz_xml_write_node(out, c, 0);
    return out + "</viz>\n";
}

struct VizXmlParser {
    static constexpr size_t kMaxDepth = 1000;
    const std::string &s;
    size_t p = 0;

    bool at(const char *t) const { return s.compare(p, strlen(t), t) == 0; }
    bool take(const char *t)
    {
        if (!at(t))
            return false;
        p += strlen(t);
        return true;
    }
    void blanks()
    {
        while (p < s.size() && (s[p] == ' ' || s[p] == '\t' || s[p] == '\r' || s[p] == '\n'))
            ++p;
    }
    /* Text up to stop (a quote or '<'), references decoded. */
    bool text(char stop, std::string &out)
    {
        while (p < s.size() && s[p] != stop) {
            const char c = s[p];
            if (c == '<' || (stop == '<' && c == '>'))
                return false;
            if (c != '&') {
                out += c;
                ++p;
                continue;
            }
            ++p;
            static const struct {
                const char *name;
                char c;
            } named[] = {{"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}};
            bool done = false;
            for (const auto &n : named)
                if (take(n.name)) {
                    out += n.c;
                    done = true;
                    break;
                }
            if (done)
                continue;
            if (!take("#"))
                return false;
            const bool hex = take("x");
            uint32_t v = 0;
            int digits = 0;
            for (; p < s.size() && s[p] != ';'; ++p, ++digits) {
                const char d = s[p];
                int x = d >= '0' && d <= '9' ? d - '0' : -1;
                if (hex && x < 0)
                    x = d >= 'a' && d <= 'f' ? d - 'a' + 10 : d >= 'A' && d <= 'F' ? d - 'A' + 10 : -1;
                if (x < 0 || digits >= 8)
                    return false;
                v = v * (hex ? 16 : 10) + uint32_t(x);
            }
            if (!take(";") || digits == 0 || v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
                return false;
            char bytes[4];
            out.append(bytes, platUtf8EncodeOne(char32_t(v), bytes));
        }
        return p < s.size();
    }
    bool element(VizXmlNode &n, bool *empty)
    {
        bool seen[3] = {};
        for (;;) {
            const size_t before = p;
            blanks();
            if (take("/>")) {
                *empty = true;
                return seen[0];
            }
            if (take(">")) {
                *empty = false;
                return seen[0];
            }
            if (p == before)
                return false;
            static const char names[] = "nvd";
            const char *which = p < s.size() ? strchr(names, s[p]) : nullptr;
            if (!which || !*which || seen[which - names])
                return false;
            seen[which - names] = true;
            ++p;
            blanks();
            if (!take("="))
                return false;
            blanks();
            if (p >= s.size() || (s[p] != '"' && s[p] != '\''))
                return false;
            const char quote = s[p++];
            std::string &field = *which == 'n' ? n.name : *which == 'v' ? n.value : n.dims;
            if (!text(quote, field))
                return false;
            ++p;
        }
    }
    bool parse(VizXmlDoc &doc)
    {
        blanks();
        if (take("<?xml")) {
            const size_t end = s.find("?>", p);
            if (end == std::string::npos)
                return false;
            p = end + 2;
        }
        blanks();
        if (!take("<viz>"))
            return false;
        std::vector<VizXmlNode *> stack{&doc.root};
        for (;;) {
            blanks();
            if (take("</viz>")) {
                blanks();
                return stack.size() == 1 && p == s.size();
            }
            if (take("<!--")) {
                const size_t end = s.find("-->", p);
                if (end == std::string::npos)
                    return false;
                p = end + 3;
            } else if (take("</f>")) {
                if (stack.size() == 1)
                    return false;
                stack.pop_back();
            } else if (take("<e>")) {
                std::string value;
                if (stack.size() == 1 || !text('<', value) || !take("</e>"))
                    return false;
                stack.back()->entries.push_back(std::move(value));
            } else if (take("<f") && p < s.size() && (s[p] == ' ' || s[p] == '/' || s[p] == '>')) {
                VizXmlNode n;
                bool empty = false;
                if (!element(n, &empty))
                    return false;
                stack.back()->children.push_back(std::move(n));
                if (!empty) {
                    if (stack.size() > kMaxDepth)
                        return false;
                    stack.push_back(&stack.back()->children.back());
                }
            } else {
                return false;
            }
        }
    }
};

/* The document of text into doc (cleared first); false for text that is
** not in the form above. */
inline bool viz_xml_parse(const std::string &text, VizXmlDoc &doc)
{
    doc = VizXmlDoc{};
    VizXmlParser parser{text};
    return parser.parse(doc);
}

/* ---- the hooks ---- */

inline std::vector<std::pair<const VIZ_FILE *, VizXmlDoc *>> viz_xml_docs;

inline VizXmlDoc *viz_xml_doc(const VIZ_FILE *f)
{
    for (auto &d : viz_xml_docs)
        if (d.first == f)
            return d.second;
    return nullptr;
}

inline void viz_xml_host_pop(VIZ_FILE *f)
{
    if (VizXmlDoc *d = viz_xml_doc(f)) {
        d->calls.push_back("pop");
        if (d->open.empty())
            ++d->stray_pops;
        else
            d->open.pop_back();
    }
}
inline void viz_xml_host_reset(VIZ_FILE *f)
{
    if (VizXmlDoc *d = viz_xml_doc(f))
        ++d->resets;
}
inline int viz_xml_host_add(VIZ_FILE *f, const char *name, const char *value, int marks)
{
    VizXmlDoc *d = viz_xml_doc(f);
    if (!d || !name)
        return 100;
    const std::string v = value ? value : "";
    d->calls.push_back(std::string(name) + "=" + v + "/" + std::to_string(marks));
    VizXmlNode *parent = d->at(d->open, d->open.size());
    if (strcmp(name, "entry") == 0 && (marks & VIZ_XML_ATTRIBUTE_MARK)) {
        parent->entries.push_back(v);
        return 0;
    }
    VizXmlNode n;
    n.name = name;
    (marks & VIZ_XML_DIMS ? n.dims : n.value) = v;
    parent->children.push_back(std::move(n));
    if (marks & VIZ_XML_NESTED)
        d->open.push_back(parent->children.size() - 1);
    return 0;
}
inline int viz_xml_host_move(VIZ_FILE *f, int first)
{
    VizXmlDoc *d = viz_xml_doc(f);
    if (!d)
        return 100;
    if (d->moves++ == d->fail_move_at)
        return d->fail_status;
    const int depth = f->xml_depth;
    if (depth < 0)
        return VIZ_XML_NOT_BOUND;
    const size_t want = size_t(depth);
    if (first) {
        if (d->path.size() < want)
            return VIZ_XML_NOT_BOUND;
        d->path.resize(want);
        if (d->at(d->path, want)->children.empty())
            return VIZ_XML_NOT_BOUND;
        d->path.push_back(0);
        return 0;
    }
    if (d->path.size() < want + 1)
        return VIZ_XML_NOT_BOUND;
    d->path.resize(want + 1);
    if (d->path.back() + 1 >= d->at(d->path, want)->children.size())
        return VIZ_XML_NOT_BOUND;
    ++d->path.back();
    return 0;
}
inline int viz_xml_host_text(const std::string *text, char *buffer, int size)
{
    if (!text)
        return VIZ_XML_NOT_BOUND;
    snprintf(buffer, size_t(size), "%s", text->c_str());
    return 0;
}
inline int viz_xml_host_name(VIZ_FILE *f, char *buffer, int size)
{
    VizXmlDoc *d = viz_xml_doc(f);
    const VizXmlNode *n = d ? d->current() : nullptr;
    return viz_xml_host_text(n ? &n->name : nullptr, buffer, size);
}
inline int viz_xml_host_value(VIZ_FILE *f, char *buffer, int size)
{
    VizXmlDoc *d = viz_xml_doc(f);
    const VizXmlNode *n = d ? d->current() : nullptr;
    return viz_xml_host_text(n ? &n->value : nullptr, buffer, size);
}
inline int viz_xml_host_dims(VIZ_FILE *f, char *buffer, int size)
{
    VizXmlDoc *d = viz_xml_doc(f);
    const VizXmlNode *n = d ? d->current() : nullptr;
    if (!n || n->dims.empty())
        return 0;
    viz_xml_host_text(&n->dims, buffer, size);
    return 1;
}
inline int viz_xml_host_visit(VIZ_FILE *f, xmldoc_visitor_fn visitor, void *context, int)
{
    VizXmlDoc *d = viz_xml_doc(f);
    const VizXmlNode *n = d ? d->current() : nullptr;
    if (!n)
        return 0;
    int i = 0;
    for (const std::string &e : n->entries)
        visitor(context, e.c_str(), i++);
    return i;
}

/* Binds the hooks to this host (they are looked up again on next use). */
inline void viz_xml_host_bind()
{
    const auto fn = [](auto f) { return reinterpret_cast<vyr_func_ptr>(f); };
    vyr_rebind("xmldoc_pop_active_node", fn(&viz_xml_host_pop), nullptr);
    vyr_rebind("xmldoc_reset_act_attr_idx", fn(&viz_xml_host_reset), nullptr);
    vyr_rebind("xmldoc_add_ent_and_value", fn(&viz_xml_host_add), nullptr);
    vyr_rebind("xmldoc_move_to_next_node", fn(&viz_xml_host_move), nullptr);
    vyr_rebind("xmldoc_get_cur_element_name", fn(&viz_xml_host_name), nullptr);
    vyr_rebind("xmldoc_get_cur_element_value", fn(&viz_xml_host_value), nullptr);
    vyr_rebind("xmldoc_get_active_arrlen_attr", fn(&viz_xml_host_dims), nullptr);
    vyr_rebind("xmldoc_visit_array_nodes", fn(&viz_xml_host_visit), nullptr);
    xmldoc_forget_hooks();
}

/* A handle in the XML form over its own document. */
struct VizXmlHandle {
    VIZ_FILE *f = nullptr;
    VizXmlDoc doc;

    explicit VizXmlHandle(int version = 1474)
    {
        int code = 0;
        f = viz_new_file(&code);
        if (!f)
            return;
        f->version = version;
        f->body_format = VIZ_BODY_XML;
        viz_xml_docs.emplace_back(f, &doc);
    }
    ~VizXmlHandle()
    {
        for (size_t i = 0; i < viz_xml_docs.size(); ++i)
            if (viz_xml_docs[i].first == f)
                viz_xml_docs.erase(viz_xml_docs.begin() + long(i));
        if (f)
            viz_dispose(&f, 1);
    }
    VizXmlHandle(const VizXmlHandle &) = delete;
    VizXmlHandle &operator=(const VizXmlHandle &) = delete;

    /* Reads the next top-level record (first: the document's first) into
    ** *target; -1 when there is none, else viz_readstruct's result. */
    int read(VIZ_DD_ENTRY *table, void *target, int first = 1)
    {
        char line[VIZ_LINE_SIZE];
        if (viz_read_field_line(f, line, 0, first) != 0)
            return -1;
        return viz_readstruct(f, 1, table, target);
    }
};
