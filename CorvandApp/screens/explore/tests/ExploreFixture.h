#pragma once
// A store showing an in-memory tree: the tree is handed to the store as its scan, the root becomes the focus, and the
// fixture waits until the projection and the full summary are in.

#include "screens/explore/ExploreModel.h"
#include "tree/testing/TreeBuilder.h"
#include "viewmodel/tests/StoreFixture.h"

namespace vellumin::testing {

class ExploreTest : public StoreTest {
protected:
    // Shows `tree` as the store's scan with its root in focus.
    void show(corvand::FileTreePtr tree, std::vector<std::string> warnings = {}, bool cancelled = false) {
        AppStore& s = store ? *store : makeStore();
        corvand::FileNode* root = tree->root();
        s.scan.set(corvand::ScanResult::make(tree, root, 0.1, std::move(warnings), cancelled, std::nullopt));
        s.focus.set(root);
        s.project(false);
        settle();
    }

    // Waits until the projection and the full summary of the focus are published.
    bool settle() {
        return waitUntil([this] {
            return !*store->projecting && *store->projection && (!*store->focus || store->summary->complete);
        });
    }

    // root: docs/ (a.png 100, b.pdf 2,000, deep/c.png 50), movie.mp4 5,000, note.txt 10.
    corvand::FileTreePtr sampleTree(const std::string& rootPath = "/scan") {
        corvand::testing::TreeBuilder b(rootPath);
        auto* docs = b.folder(b.root(), "docs");
        b.file(docs, "a.png", 100);
        b.file(docs, "b.pdf", 2000);
        auto* deep = b.folder(docs, "deep");
        b.file(deep, "c.png", 50);
        b.file(b.root(), "movie.mp4", 5000);
        b.file(b.root(), "note.txt", 10);
        return b.finish();
    }

    corvand::FileNode* child(corvand::FileNode* folder, std::string_view name) {
        for (corvand::FileNode* c : folder->children())
            if (c->name() == name) return c;
        return nullptr;
    }
};

} // namespace vellumin::testing
