// Regeneration of a tree's SQL text.
//
// The root's text is written once, front to back, by expanding its template
// and descending into each child where the template refers to it; every
// inner node's text is the span of that buffer its expansion wrote. Copying
// each child's text into its parent would copy a long left-nested list once
// per level. Children's texts are only ever inserted, never read as
// templates, so a literal holding template bytes or the mark comes out as it
// went in.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "scrs/parser/ptree.h"
#include "scrs/parser/pttext.h"
#include "scrs/parser/tmplrun.h"

namespace {

bool is_leaf(const PTNODE* node)
{
    return node->pt_tmpl == nullptr;
}

bool is_mark_leaf(const PTNODE* node)
{
    return is_leaf(node) && node->pt_text && strcmp(node->pt_text, SCR_MARK) == 0;
}

// A node's state before this regeneration, to commit or roll back.
struct Touched {
    PTNODE* node;
    PTTEXT* gen;
    size_t off;
    size_t len;
};

// One template being expanded.
struct Frame {
    PTNODE* node;
    const unsigned char* pos;  // where the template resumes
    size_t start;              // where the node's text starts in the output
    size_t kids;               // its children: kids_[kids .. kids + nkids)
    size_t nkids;
    // Texts of inner children that a section test read (the test may have
    // rewritten them); they stand for those children in this expansion.
    std::vector<std::pair<int, std::string>>* tested;
};

class Emitter {
public:
    // blk null: a detached emission, for a section test; nothing is recorded.
    Emitter(std::string& out, PTTEXT* blk, std::vector<Touched>* touched) : out_(out), blk_(blk), touched_(touched) {}
    ~Emitter()
    {
        for (Frame& f : frames_) delete f.tested;
    }
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;

    int64_t mark() const { return mark_; }

    // Appends node's text to the output.
    void emit(PTNODE* node)
    {
        if (is_leaf(node)) {
            put_leaf(node);
            return;
        }
        push(node);
        while (!frames_.empty()) {
            Frame& f = frames_.back();
            const TmplStop stop = tmpl_run(
                f.pos, [this](const unsigned char* p, size_t n) { literal(p, n); },
                [this](int n) { return test_text(frames_.back(), n); });
            if (!stop.next) {
                finish(f);
                continue;
            }
            f.pos = stop.next;
            ones_ = 0;
            if (stop.arg < 1 || static_cast<size_t>(stop.arg) > f.nkids) {
                out_.append("NULL", 4);
                continue;
            }
            PTNODE* child = kids_[f.kids + static_cast<size_t>(stop.arg) - 1];
            if (const std::string* t = tested(f, stop.arg)) {
                out_.append(*t);
                continue;
            }
            if (is_leaf(child)) {
                put_leaf(child);
            } else if (blk_ && child->pt_gen == blk_) {
                // Referred to again: copy what its first expansion wrote.
                out_.reserve(out_.size() + child->pt_len);
                out_.append(out_.data() + child->pt_off, child->pt_len);
            } else {
                push(child);
            }
        }
    }

private:
    void put_leaf(const PTNODE* leaf)
    {
        if (!leaf->pt_text) return;
        if (mark_ < 0 && is_mark_leaf(leaf)) mark_ = static_cast<int64_t>(out_.size());
        out_.append(leaf->pt_text);
    }

    // Template bytes: three 01 bytes in a row there are the mark.
    void literal(const unsigned char* p, size_t n)
    {
        for (size_t i = 0; i < n && mark_ < 0; ++i) {
            ones_ = p[i] == 0x01 ? ones_ + 1 : 0;
            if (ones_ == SCR_MARK_LEN) mark_ = static_cast<int64_t>(out_.size() + i + 1 - SCR_MARK_LEN);
        }
        out_.append(reinterpret_cast<const char*>(p), n);
    }

    void push(PTNODE* node)
    {
        Frame f{};
        f.node = node;
        f.pos = reinterpret_cast<const unsigned char*>(node->pt_tmpl);
        f.start = out_.size();
        f.kids = kids_.size();
        PTNODE* child = node->pt_child;
        for (int i = 0; i < node->pt_nchild && child; ++i, child = child->pt_next) kids_.push_back(child);
        f.nkids = kids_.size() - f.kids;
        frames_.push_back(f);
        ones_ = 0;
    }

    void finish(Frame& f)
    {
        if (blk_) {
            PTNODE* node = f.node;
            touched_->push_back({node, node->pt_gen, node->pt_off, node->pt_len});
            node->pt_gen = blk_;
            node->pt_off = f.start;
            node->pt_len = out_.size() - f.start;
        }
        delete f.tested;
        kids_.resize(f.kids);
        frames_.pop_back();
        ones_ = 0;
    }

    static const std::string* tested(const Frame& f, int n)
    {
        if (!f.tested) return nullptr;
        for (const auto& t : *f.tested)
            if (t.first == n) return &t.second;
        return nullptr;
    }

    // The text a section test reads for argument n of frame f.
    char* test_text(Frame& f, int n)
    {
        static char empty[1];  // the tests never write to an empty text
        if (n < 1 || static_cast<size_t>(n) > f.nkids) return empty;
        PTNODE* child = kids_[f.kids + static_cast<size_t>(n) - 1];
        if (is_leaf(child)) return child->pt_text;  // a test may rewrite a leaf's own text
        if (!f.tested) f.tested = new std::vector<std::pair<int, std::string>>();
        for (auto& t : *f.tested)
            if (t.first == n) return t.second.data();
        std::string text;
        Emitter detached(text, nullptr, nullptr);
        detached.emit(child);
        f.tested->emplace_back(n, std::move(text));
        return f.tested->back().second.data();
    }

    std::string& out_;
    PTTEXT* blk_;
    std::vector<Touched>* touched_;
    std::vector<Frame> frames_;
    std::vector<PTNODE*> kids_;
    size_t ones_ = 0;
    int64_t mark_ = -1;
};

void release_gen(PTTEXT* gen)
{
    if (gen && --gen->tx_refs == 0) {
        free(gen->tx_text);
        delete gen;
    }
}

}  // namespace

void pt_text_release(PTNODE* node)
{
    if (!node || !node->pt_gen) return;
    release_gen(node->pt_gen);
    node->pt_gen = nullptr;
    node->pt_off = node->pt_len = 0;
    // An inner node's pt_text is the cached copy of its span.
    if (!is_leaf(node)) {
        free(node->pt_text);
        node->pt_text = nullptr;
    }
}

int pt_gen_sql(PTNODE* root)
{
    if (!root) return 0;
    if (is_leaf(root)) {
        pt_text_release(root);
        return 1;
    }
    auto* blk = new (std::nothrow) PTTEXT{};
    if (!blk) return 0;
    blk->tx_mark = -1;
    std::vector<Touched> touched;
    std::vector<PTNODE*> formerInner;  // leaves still holding a span
    try {
        std::string out;
        {
            Emitter main(out, blk, &touched);
            main.emit(root);
            blk->tx_mark = main.mark();
        }
        out.push_back('\0');
        // Subtrees that no template placed in the root's text get texts of
        // their own after it; parents come first, so each is written once.
        std::vector<PTNODE*> todo{root->pt_child};
        while (!todo.empty()) {
            PTNODE* node = todo.back();
            todo.pop_back();
            if (!node) continue;
            if (is_leaf(node)) {
                if (node->pt_gen) formerInner.push_back(node);
            } else if (node->pt_gen != blk) {
                Emitter side(out, blk, &touched);
                side.emit(node);
                out.push_back('\0');
            }
            todo.push_back(node->pt_next);
            todo.push_back(node->pt_child);
        }
        blk->tx_text = static_cast<char*>(malloc(out.size()));
        if (!blk->tx_text) throw std::bad_alloc();
        memcpy(blk->tx_text, out.data(), out.size());
        blk->tx_size = out.size();
    } catch (...) {
        for (auto it = touched.rbegin(); it != touched.rend(); ++it) {
            it->node->pt_gen = it->gen;
            it->node->pt_off = it->off;
            it->node->pt_len = it->len;
        }
        delete blk;
        return 0;
    }
    blk->tx_refs = static_cast<int64_t>(touched.size());
    for (const Touched& t : touched) {
        release_gen(t.gen);
        free(t.node->pt_text);
        t.node->pt_text = nullptr;
    }
    for (PTNODE* leaf : formerInner) pt_text_release(leaf);
    return 1;
}

const char* pt_node_text(PTNODE* node)
{
    if (!node) return "";
    if (is_leaf(node)) return node->pt_text ? node->pt_text : "";
    if (node->pt_text) return node->pt_text;
    const PTTEXT* gen = node->pt_gen;
    if (!gen) return "";
    const char* span = gen->tx_text + node->pt_off;
    if (span[node->pt_len] == '\0') return span;
    node->pt_text = strndup(span, node->pt_len);
    return node->pt_text ? node->pt_text : "";
}

size_t pt_node_text_len(PTNODE* node)
{
    if (!node) return 0;
    if (is_leaf(node)) return node->pt_text ? strlen(node->pt_text) : 0;
    return node->pt_gen ? node->pt_len : 0;
}

int64_t pt_mark_pos(const PTNODE* root)
{
    if (!root) return -1;
    if (is_leaf(root)) return is_mark_leaf(root) ? 0 : -1;
    // The buffer's mark is in the text of the node the regeneration started
    // from: the span at its start that ends at the first NUL.
    if (!root->pt_gen || root->pt_off != 0 || root->pt_gen->tx_text[root->pt_len] != '\0') return -1;
    return root->pt_gen->tx_mark;
}

char* pt_splice_mark(const PTNODE* root, const char* text)
{
    const int64_t pos = pt_mark_pos(root);
    if (pos < 0) return nullptr;
    const char* whole = is_leaf(root) ? root->pt_text : root->pt_gen->tx_text;
    const size_t len = is_leaf(root) ? strlen(root->pt_text) : root->pt_len;
    if (!text) text = "";
    const size_t ins = strlen(text);
    const size_t head = static_cast<size_t>(pos);
    const size_t tail = len - head - SCR_MARK_LEN;
    auto* result = static_cast<char*>(malloc(head + ins + tail + 1));
    if (!result) return nullptr;
    memcpy(result, whole, head);
    memcpy(result + head, text, ins);
    memcpy(result + head + ins, whole + head + SCR_MARK_LEN, tail);
    result[head + ins + tail] = '\0';
    return result;
}
