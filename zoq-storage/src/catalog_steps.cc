// The numbered catalog steps. Their texts are part of the file format: a database created
// by them must look exactly like one created by any earlier build, so a step is never
// edited once released; a change of shape is a new step.
#include "catalog_steps.h"

namespace zoq_storage::sqlite::catalog {

namespace {

constexpr const char* kStep1 = R"sql(
CREATE TABLE IF NOT EXISTS _tables (
    name TEXT PRIMARY KEY,
    analyzer TEXT NOT NULL,
    fts_fields TEXT NOT NULL,
    vector_fields TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS _documents (
    table_name TEXT NOT NULL,
    doc_id INTEGER NOT NULL,
    body TEXT NOT NULL,
    PRIMARY KEY (table_name, doc_id)
);
CREATE TABLE IF NOT EXISTS _postings (
    table_name TEXT NOT NULL,
    field TEXT NOT NULL,
    term TEXT NOT NULL,
    doc_id INTEGER NOT NULL,
    positions BLOB NOT NULL,
    PRIMARY KEY (table_name, field, term, doc_id)
);
CREATE INDEX IF NOT EXISTS _postings_doc_idx ON _postings (table_name, doc_id);
CREATE TABLE IF NOT EXISTS _doc_lengths (
    table_name TEXT NOT NULL,
    doc_id INTEGER NOT NULL,
    field TEXT NOT NULL,
    length INTEGER NOT NULL,
    PRIMARY KEY (table_name, doc_id, field)
);
CREATE TABLE IF NOT EXISTS _field_stats (
    table_name TEXT NOT NULL,
    field TEXT NOT NULL,
    total_length INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (table_name, field)
);
CREATE TABLE IF NOT EXISTS _vectors (
    table_name TEXT NOT NULL,
    field TEXT NOT NULL,
    doc_id INTEGER NOT NULL,
    vector BLOB NOT NULL,
    PRIMARY KEY (table_name, field, doc_id)
);
)sql";

constexpr const char* kStep2 = R"sql(
CREATE TABLE IF NOT EXISTS _models (
    name TEXT PRIMARY KEY,
    body TEXT NOT NULL
);
)sql";

constexpr const char* kStep3 = R"sql(
ALTER TABLE _tables ADD COLUMN columns TEXT;
)sql";

constexpr const char* kStep4 = R"sql(
CREATE TABLE IF NOT EXISTS _scoring_params (
    name TEXT PRIMARY KEY,
    params TEXT NOT NULL
);
)sql";

constexpr const char* kStep5 = R"sql(
CREATE TABLE IF NOT EXISTS _graphs (
    name TEXT PRIMARY KEY
);
CREATE TABLE IF NOT EXISTS _graph_vertices (
    graph TEXT NOT NULL,
    vertex_id INTEGER NOT NULL,
    body TEXT NOT NULL,
    PRIMARY KEY (graph, vertex_id)
);
CREATE TABLE IF NOT EXISTS _graph_edges (
    graph TEXT NOT NULL,
    edge_id INTEGER NOT NULL,
    body TEXT NOT NULL,
    PRIMARY KEY (graph, edge_id)
);
CREATE INDEX IF NOT EXISTS _graph_edges_by_graph ON _graph_edges (graph);
)sql";

constexpr const char* kStep6 = R"sql(
DROP TABLE IF EXISTS _graph_edges;
DROP TABLE IF EXISTS _graph_vertices;
DROP TABLE IF EXISTS _graphs;
CREATE TABLE IF NOT EXISTS _named_graphs (
    name TEXT PRIMARY KEY
);
CREATE TABLE IF NOT EXISTS _graph_vertices (
    vertex_id INTEGER PRIMARY KEY,
    label TEXT NOT NULL DEFAULT '',
    properties_json TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS _graph_vertices_label ON _graph_vertices (label);
CREATE TABLE IF NOT EXISTS _graph_edges (
    edge_id INTEGER PRIMARY KEY,
    source_id INTEGER NOT NULL,
    target_id INTEGER NOT NULL,
    label TEXT NOT NULL,
    properties_json TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS _graph_edges_out ON _graph_edges (source_id, label);
CREATE INDEX IF NOT EXISTS _graph_edges_in ON _graph_edges (target_id, label);
CREATE INDEX IF NOT EXISTS _graph_edges_label ON _graph_edges (label);
CREATE TABLE IF NOT EXISTS _graph_membership (
    entity_type TEXT NOT NULL,
    entity_id INTEGER NOT NULL,
    graph_name TEXT NOT NULL,
    PRIMARY KEY (entity_type, entity_id, graph_name)
);
)sql";

constexpr const char* kStep7 = R"sql(
CREATE TABLE IF NOT EXISTS _analyzers (
    name TEXT PRIMARY KEY,
    config_json TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS _table_field_analyzers (
    table_name TEXT NOT NULL,
    field TEXT NOT NULL,
    phase TEXT NOT NULL,
    analyzer_name TEXT NOT NULL,
    PRIMARY KEY (table_name, field, phase)
);
CREATE TABLE IF NOT EXISTS _foreign_servers (
    name TEXT PRIMARY KEY,
    fdw_type TEXT NOT NULL,
    options TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS _foreign_tables (
    name TEXT PRIMARY KEY,
    server_name TEXT NOT NULL,
    columns_json TEXT NOT NULL,
    options TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS _catalog_indexes (
    name TEXT PRIMARY KEY,
    index_type TEXT NOT NULL,
    table_name TEXT NOT NULL,
    columns TEXT NOT NULL,
    parameters TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS _path_indexes (
    graph_name TEXT PRIMARY KEY,
    label_sequences TEXT NOT NULL
);
)sql";

constexpr const char* kStep8 = R"sql(
CREATE TABLE IF NOT EXISTS _column_stats (
    table_name TEXT NOT NULL,
    column_name TEXT NOT NULL,
    distinct_count INTEGER NOT NULL,
    null_count INTEGER NOT NULL,
    min_value TEXT,
    max_value TEXT,
    row_count INTEGER NOT NULL,
    histogram TEXT NOT NULL DEFAULT '[]',
    mcv_values TEXT NOT NULL DEFAULT '[]',
    mcv_frequencies TEXT NOT NULL DEFAULT '[]',
    PRIMARY KEY (table_name, column_name)
);
)sql";

constexpr const char* kStep9 = R"sql(
CREATE TABLE IF NOT EXISTS _ivf_indexes (
    table_name TEXT NOT NULL,
    field TEXT NOT NULL,
    dimensions INTEGER NOT NULL,
    nlist INTEGER NOT NULL,
    nprobe INTEGER NOT NULL,
    train_threshold INTEGER NOT NULL,
    state TEXT NOT NULL,
    trained_size INTEGER NOT NULL,
    deletes_since_train INTEGER NOT NULL,
    vector_count INTEGER NOT NULL,
    PRIMARY KEY (table_name, field)
);
CREATE TABLE IF NOT EXISTS _ivf_centroids (
    table_name TEXT NOT NULL,
    field TEXT NOT NULL,
    centroid_id INTEGER NOT NULL,
    vector BLOB NOT NULL,
    PRIMARY KEY (table_name, field, centroid_id)
);
CREATE TABLE IF NOT EXISTS _ivf_assignments (
    table_name TEXT NOT NULL,
    field TEXT NOT NULL,
    doc_id INTEGER NOT NULL,
    centroid_id INTEGER NOT NULL,
    PRIMARY KEY (table_name, field, doc_id)
);
CREATE INDEX IF NOT EXISTS _ivf_assignments_centroid_idx
    ON _ivf_assignments (table_name, field, centroid_id, doc_id);
)sql";

constexpr const char* kStep10 = R"sql(
CREATE TABLE IF NOT EXISTS _vectors_v10 (
    table_name TEXT NOT NULL,
    field TEXT NOT NULL,
    doc_id INTEGER NOT NULL,
    vector_ordinal INTEGER NOT NULL DEFAULT 0,
    vector BLOB NOT NULL,
    PRIMARY KEY (table_name, field, doc_id, vector_ordinal)
);
INSERT OR IGNORE INTO _vectors_v10 (table_name, field, doc_id, vector_ordinal, vector)
    SELECT table_name, field, doc_id, 0, vector FROM _vectors;
DROP TABLE IF EXISTS _vectors;
ALTER TABLE _vectors_v10 RENAME TO _vectors;
CREATE TABLE IF NOT EXISTS _ivf_assignments_v10 (
    table_name TEXT NOT NULL,
    field TEXT NOT NULL,
    doc_id INTEGER NOT NULL,
    vector_ordinal INTEGER NOT NULL DEFAULT 0,
    centroid_id INTEGER NOT NULL,
    PRIMARY KEY (table_name, field, doc_id, vector_ordinal)
);
INSERT OR IGNORE INTO _ivf_assignments_v10 (table_name, field, doc_id, vector_ordinal, centroid_id)
    SELECT table_name, field, doc_id, 0, centroid_id FROM _ivf_assignments;
DROP TABLE IF EXISTS _ivf_assignments;
ALTER TABLE _ivf_assignments_v10 RENAME TO _ivf_assignments;
DROP INDEX IF EXISTS _ivf_assignments_centroid_idx;
CREATE INDEX IF NOT EXISTS _ivf_assignments_centroid_idx
    ON _ivf_assignments (table_name, field, centroid_id, doc_id, vector_ordinal);
)sql";

constexpr const char* kStep11 = R"sql(
CREATE TABLE IF NOT EXISTS _btree_indexes (
    table_name TEXT NOT NULL,
    field TEXT NOT NULL,
    PRIMARY KEY (table_name, field)
);
CREATE TABLE IF NOT EXISTS _btree_index_entries (
    table_name TEXT NOT NULL,
    field TEXT NOT NULL,
    doc_id INTEGER NOT NULL,
    value_json TEXT NOT NULL,
    PRIMARY KEY (table_name, field, doc_id),
    FOREIGN KEY (table_name, field) REFERENCES _btree_indexes (table_name, field)
        ON UPDATE CASCADE ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS _btree_index_value_idx
    ON _btree_index_entries (table_name, field, value_json, doc_id);
CREATE INDEX IF NOT EXISTS _btree_index_doc_idx ON _btree_index_entries (table_name, doc_id);
)sql";


constexpr const char* kStep12 = R"sql(
DROP INDEX IF EXISTS _postings_term_idx;
)sql";

constexpr const char* kStep13 = R"sql(
CREATE TABLE IF NOT EXISTS _schemas (
    name TEXT PRIMARY KEY
);
INSERT OR IGNORE INTO _schemas (name) VALUES ('public');
)sql";

constexpr const char* kStep14 = R"sql(
CREATE TABLE IF NOT EXISTS _sequences (
    name TEXT PRIMARY KEY,
    start INTEGER NOT NULL,
    increment INTEGER NOT NULL,
    current INTEGER NOT NULL
);
)sql";

constexpr const char* kStep15 = R"sql(
CREATE TABLE IF NOT EXISTS _document_blobs (
    table_name TEXT NOT NULL,
    doc_id INTEGER NOT NULL,
    field_name TEXT NOT NULL,
    bytes BLOB NOT NULL,
    PRIMARY KEY (table_name, doc_id, field_name)
);
)sql";

constexpr const char* kStep16 = R"sql(
ALTER TABLE _tables ADD COLUMN constraints TEXT NOT NULL DEFAULT '';
)sql";

constexpr const char* kStep18 = R"sql(
ALTER TABLE _sequences ADD COLUMN called INTEGER NOT NULL DEFAULT 1 CHECK (called IN (0, 1));
)sql";

constexpr const char* kStep19 = R"sql(
CREATE TABLE IF NOT EXISTS _hnsw_indexes (
    table_name TEXT NOT NULL,
    field TEXT NOT NULL,
    dimensions INTEGER NOT NULL,
    m INTEGER NOT NULL,
    ef_construction INTEGER NOT NULL,
    ef_search INTEGER NOT NULL,
    rebuild_threshold INTEGER NOT NULL,
    seed TEXT NOT NULL,
    entry_node_id INTEGER,
    max_level INTEGER NOT NULL,
    next_node_id INTEGER NOT NULL,
    live_count INTEGER NOT NULL,
    deleted_count INTEGER NOT NULL,
    revision INTEGER NOT NULL,
    format_version INTEGER NOT NULL,
    PRIMARY KEY (table_name, field)
);
CREATE TABLE IF NOT EXISTS _hnsw_nodes (
    table_name TEXT NOT NULL,
    field TEXT NOT NULL,
    node_id INTEGER NOT NULL,
    doc_id INTEGER NOT NULL,
    vector_ordinal INTEGER NOT NULL,
    level INTEGER NOT NULL,
    deleted INTEGER NOT NULL CHECK (deleted IN (0, 1)),
    vector BLOB NOT NULL,
    PRIMARY KEY (table_name, field, node_id)
);
CREATE INDEX IF NOT EXISTS _hnsw_nodes_document_idx
    ON _hnsw_nodes (table_name, field, doc_id, vector_ordinal, deleted);
CREATE TABLE IF NOT EXISTS _hnsw_edges (
    table_name TEXT NOT NULL,
    field TEXT NOT NULL,
    source_node_id INTEGER NOT NULL,
    layer INTEGER NOT NULL,
    target_node_id INTEGER NOT NULL,
    PRIMARY KEY (table_name, field, source_node_id, layer, target_node_id)
);
CREATE INDEX IF NOT EXISTS _hnsw_edges_source_idx
    ON _hnsw_edges (table_name, field, source_node_id, layer, target_node_id);
)sql";

constexpr const char* kStep21 = R"sql(
CREATE TABLE IF NOT EXISTS _btree_indexes (
    table_name TEXT NOT NULL,
    field TEXT NOT NULL,
    PRIMARY KEY (table_name, field)
);
CREATE TABLE IF NOT EXISTS _btree_index_entries (
    table_name TEXT NOT NULL,
    field TEXT NOT NULL,
    doc_id INTEGER NOT NULL,
    value_json TEXT NOT NULL,
    PRIMARY KEY (table_name, field, doc_id),
    FOREIGN KEY (table_name, field) REFERENCES _btree_indexes (table_name, field)
        ON UPDATE CASCADE ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS _btree_index_value_idx
    ON _btree_index_entries (table_name, field, value_json, doc_id);
CREATE INDEX IF NOT EXISTS _btree_index_doc_idx ON _btree_index_entries (table_name, doc_id);
CREATE TABLE IF NOT EXISTS _btree_index_repairs (
    table_name TEXT NOT NULL,
    field TEXT NOT NULL,
    PRIMARY KEY (table_name, field)
) WITHOUT ROWID;
CREATE TEMP TABLE _btree_v21_invalid (
    table_name TEXT NOT NULL,
    field TEXT NOT NULL,
    PRIMARY KEY (table_name, field)
) WITHOUT ROWID;
INSERT OR IGNORE INTO _btree_v21_invalid (table_name, field)
    SELECT e.table_name, e.field FROM _btree_index_entries AS e
     WHERE NOT EXISTS (SELECT 1 FROM _btree_indexes AS i
                        WHERE i.table_name = e.table_name AND i.field = e.field)
        OR NOT EXISTS (SELECT 1 FROM _documents AS d
                        WHERE d.table_name = e.table_name AND d.doc_id = e.doc_id);
INSERT OR IGNORE INTO _btree_v21_invalid (table_name, field)
    SELECT i.table_name, i.field FROM _btree_indexes AS i
     WHERE EXISTS (SELECT 1 FROM _documents AS d
                    WHERE d.table_name = i.table_name
                      AND NOT EXISTS (SELECT 1 FROM _btree_index_entries AS e
                                       WHERE e.table_name = i.table_name AND e.field = i.field
                                         AND e.doc_id = d.doc_id));
INSERT OR IGNORE INTO _btree_index_repairs (table_name, field)
    SELECT table_name, field FROM _btree_v21_invalid;
DELETE FROM _btree_index_entries
 WHERE NOT EXISTS (SELECT 1 FROM _btree_indexes AS i
                    WHERE i.table_name = _btree_index_entries.table_name
                      AND i.field = _btree_index_entries.field)
    OR NOT EXISTS (SELECT 1 FROM _documents AS d
                    WHERE d.table_name = _btree_index_entries.table_name
                      AND d.doc_id = _btree_index_entries.doc_id);
CREATE TRIGGER IF NOT EXISTS _btree_documents_delete
AFTER DELETE ON _documents
BEGIN
    DELETE FROM _btree_index_entries
     WHERE table_name = OLD.table_name AND doc_id = OLD.doc_id;
END;
CREATE TRIGGER IF NOT EXISTS _btree_entries_document_insert
BEFORE INSERT ON _btree_index_entries
WHEN NOT EXISTS (SELECT 1 FROM _documents
                  WHERE table_name = NEW.table_name AND doc_id = NEW.doc_id)
BEGIN
    SELECT RAISE(ABORT, 'persistent B-tree entry has no backing document');
END;
CREATE TRIGGER IF NOT EXISTS _btree_entries_document_update
BEFORE UPDATE OF table_name, doc_id ON _btree_index_entries
WHEN NOT EXISTS (SELECT 1 FROM _documents
                  WHERE table_name = NEW.table_name AND doc_id = NEW.doc_id)
BEGIN
    SELECT RAISE(ABORT, 'persistent B-tree entry has no backing document');
END;
CREATE TRIGGER IF NOT EXISTS _btree_documents_doc_id_update
AFTER UPDATE OF doc_id ON _documents
WHEN OLD.doc_id <> NEW.doc_id
BEGIN
    UPDATE _btree_index_entries SET doc_id = NEW.doc_id
     WHERE table_name = OLD.table_name AND doc_id = OLD.doc_id;
END;
DROP TABLE _btree_v21_invalid;
)sql";

constexpr CatalogStep kSteps[] = {
    {1, kStep1},   {2, kStep2},   {3, kStep3},   {4, kStep4},   {5, kStep5},   {6, kStep6},
    {7, kStep7},   {8, kStep8},   {9, kStep9},   {10, kStep10}, {11, kStep11}, {12, kStep12},
    {13, kStep13}, {14, kStep14}, {15, kStep15}, {16, kStep16}, {17, ""},      {18, kStep18},
    {19, kStep19}, {20, ""},      {21, kStep21},
};

}  // namespace

std::span<const CatalogStep> catalog_steps() { return kSteps; }

// The full-text tables in their current shape, as the reset of an old shape recreates them.
const char* const kFtsStorageCreateSql = R"sql(
CREATE TABLE IF NOT EXISTS _postings (
    table_name TEXT NOT NULL,
    field TEXT NOT NULL,
    term TEXT NOT NULL,
    doc_id INTEGER NOT NULL,
    positions BLOB NOT NULL,
    PRIMARY KEY (table_name, field, term, doc_id)
);
CREATE INDEX IF NOT EXISTS _postings_doc_idx ON _postings (table_name, doc_id);
CREATE TABLE IF NOT EXISTS _doc_lengths (
    table_name TEXT NOT NULL,
    doc_id INTEGER NOT NULL,
    field TEXT NOT NULL,
    length INTEGER NOT NULL,
    PRIMARY KEY (table_name, doc_id, field)
);
)sql";

const char* const kFieldStatsCreateSql = R"sql(
CREATE TABLE IF NOT EXISTS _field_stats (
    table_name TEXT NOT NULL,
    field TEXT NOT NULL,
    total_length INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (table_name, field)
);
)sql";

const char* const kColumnStatsCreateSql = kStep8;

// The relation registry and the four kind tables, created by the namespace step. The
// three that replace older tables carry a _v17 suffix until the old ones are dropped.
const char* const kRelationNamespaceCreateSql = R"sql(
CREATE TABLE _relations (
    schema_name TEXT NOT NULL,
    relation_name TEXT NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('table', 'view', 'sequence', 'foreign_table')),
    PRIMARY KEY (schema_name, relation_name),
    UNIQUE (schema_name, relation_name, kind),
    FOREIGN KEY (schema_name) REFERENCES _schemas(name) ON DELETE RESTRICT
);
CREATE TABLE _tables_v17 (
    schema_name TEXT NOT NULL,
    relation_name TEXT NOT NULL,
    kind TEXT NOT NULL DEFAULT 'table' CHECK (kind = 'table'),
    analyzer TEXT NOT NULL,
    fts_fields TEXT NOT NULL,
    vector_fields TEXT NOT NULL,
    columns TEXT,
    constraints TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (schema_name, relation_name),
    FOREIGN KEY (schema_name, relation_name, kind)
        REFERENCES _relations(schema_name, relation_name, kind) ON DELETE CASCADE
);
CREATE TABLE _sequences_v17 (
    schema_name TEXT NOT NULL,
    relation_name TEXT NOT NULL,
    kind TEXT NOT NULL DEFAULT 'sequence' CHECK (kind = 'sequence'),
    start INTEGER NOT NULL,
    increment INTEGER NOT NULL,
    current INTEGER NOT NULL,
    PRIMARY KEY (schema_name, relation_name),
    FOREIGN KEY (schema_name, relation_name, kind)
        REFERENCES _relations(schema_name, relation_name, kind) ON DELETE CASCADE
);
CREATE TABLE _foreign_tables_v17 (
    schema_name TEXT NOT NULL,
    relation_name TEXT NOT NULL,
    kind TEXT NOT NULL DEFAULT 'foreign_table' CHECK (kind = 'foreign_table'),
    server_name TEXT NOT NULL,
    columns_json TEXT NOT NULL,
    options TEXT NOT NULL,
    PRIMARY KEY (schema_name, relation_name),
    FOREIGN KEY (schema_name, relation_name, kind)
        REFERENCES _relations(schema_name, relation_name, kind) ON DELETE CASCADE
);
CREATE TABLE _views (
    schema_name TEXT NOT NULL,
    relation_name TEXT NOT NULL,
    kind TEXT NOT NULL DEFAULT 'view' CHECK (kind = 'view'),
    definition_json TEXT NOT NULL,
    PRIMARY KEY (schema_name, relation_name),
    FOREIGN KEY (schema_name, relation_name, kind)
        REFERENCES _relations(schema_name, relation_name, kind) ON DELETE CASCADE
);
)sql";

}  // namespace zoq_storage::sqlite::catalog
