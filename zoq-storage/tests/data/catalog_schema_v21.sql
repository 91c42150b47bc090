index _btree_index_doc_idx ON _btree_index_entries
CREATE INDEX _btree_index_doc_idx ON _btree_index_entries (table_name, doc_id);

index _btree_index_value_idx ON _btree_index_entries
CREATE INDEX _btree_index_value_idx
    ON _btree_index_entries (table_name, field, value_json, doc_id);

index _graph_edges_in ON _graph_edges
CREATE INDEX _graph_edges_in ON _graph_edges (target_id, label);

index _graph_edges_label ON _graph_edges
CREATE INDEX _graph_edges_label ON _graph_edges (label);

index _graph_edges_out ON _graph_edges
CREATE INDEX _graph_edges_out ON _graph_edges (source_id, label);

index _graph_vertices_label ON _graph_vertices
CREATE INDEX _graph_vertices_label ON _graph_vertices (label);

index _hnsw_edges_source_idx ON _hnsw_edges
CREATE INDEX _hnsw_edges_source_idx
    ON _hnsw_edges (table_name, field, source_node_id, layer, target_node_id);

index _hnsw_nodes_document_idx ON _hnsw_nodes
CREATE INDEX _hnsw_nodes_document_idx
    ON _hnsw_nodes (table_name, field, doc_id, vector_ordinal, deleted);

index _ivf_assignments_centroid_idx ON _ivf_assignments
CREATE INDEX _ivf_assignments_centroid_idx
    ON _ivf_assignments (table_name, field, centroid_id, doc_id, vector_ordinal);

index _postings_doc_idx ON _postings
CREATE INDEX _postings_doc_idx ON _postings (table_name, doc_id);

table _analyzers ON _analyzers
CREATE TABLE _analyzers (
    name TEXT PRIMARY KEY,
    config_json TEXT NOT NULL
);

table _btree_index_entries ON _btree_index_entries
CREATE TABLE _btree_index_entries (
    table_name TEXT NOT NULL,
    field TEXT NOT NULL,
    doc_id INTEGER NOT NULL,
    value_json TEXT NOT NULL,
    PRIMARY KEY (table_name, field, doc_id),
    FOREIGN KEY (table_name, field) REFERENCES _btree_indexes (table_name, field)
        ON UPDATE CASCADE ON DELETE CASCADE
);

table _btree_index_repairs ON _btree_index_repairs
CREATE TABLE _btree_index_repairs (
    table_name TEXT NOT NULL,
    field TEXT NOT NULL,
    PRIMARY KEY (table_name, field)
) WITHOUT ROWID;

table _btree_indexes ON _btree_indexes
CREATE TABLE _btree_indexes (
    table_name TEXT NOT NULL,
    field TEXT NOT NULL,
    PRIMARY KEY (table_name, field)
);

table _catalog_indexes ON _catalog_indexes
CREATE TABLE _catalog_indexes (
    name TEXT PRIMARY KEY,
    index_type TEXT NOT NULL,
    table_name TEXT NOT NULL,
    columns TEXT NOT NULL,
    parameters TEXT NOT NULL
);

table _column_stats ON _column_stats
CREATE TABLE _column_stats (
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

table _doc_lengths ON _doc_lengths
CREATE TABLE _doc_lengths (
    table_name TEXT NOT NULL,
    doc_id INTEGER NOT NULL,
    field TEXT NOT NULL,
    length INTEGER NOT NULL,
    PRIMARY KEY (table_name, doc_id, field)
);

table _document_blobs ON _document_blobs
CREATE TABLE _document_blobs (
    table_name TEXT NOT NULL,
    doc_id INTEGER NOT NULL,
    field_name TEXT NOT NULL,
    bytes BLOB NOT NULL,
    PRIMARY KEY (table_name, doc_id, field_name)
);

table _documents ON _documents
CREATE TABLE _documents (
    table_name TEXT NOT NULL,
    doc_id INTEGER NOT NULL,
    body TEXT NOT NULL,
    PRIMARY KEY (table_name, doc_id)
);

table _field_stats ON _field_stats
CREATE TABLE _field_stats (
    table_name TEXT NOT NULL,
    field TEXT NOT NULL,
    total_length INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (table_name, field)
);

table _foreign_servers ON _foreign_servers
CREATE TABLE _foreign_servers (
    name TEXT PRIMARY KEY,
    fdw_type TEXT NOT NULL,
    options TEXT NOT NULL
);

table _foreign_tables ON _foreign_tables
CREATE TABLE "_foreign_tables" (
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

table _graph_edges ON _graph_edges
CREATE TABLE _graph_edges (
    edge_id INTEGER PRIMARY KEY,
    source_id INTEGER NOT NULL,
    target_id INTEGER NOT NULL,
    label TEXT NOT NULL,
    properties_json TEXT NOT NULL
);

table _graph_membership ON _graph_membership
CREATE TABLE _graph_membership (
    entity_type TEXT NOT NULL,
    entity_id INTEGER NOT NULL,
    graph_name TEXT NOT NULL,
    PRIMARY KEY (entity_type, entity_id, graph_name)
);

table _graph_vertices ON _graph_vertices
CREATE TABLE _graph_vertices (
    vertex_id INTEGER PRIMARY KEY,
    label TEXT NOT NULL DEFAULT '',
    properties_json TEXT NOT NULL
);

table _hnsw_edges ON _hnsw_edges
CREATE TABLE _hnsw_edges (
    table_name TEXT NOT NULL,
    field TEXT NOT NULL,
    source_node_id INTEGER NOT NULL,
    layer INTEGER NOT NULL,
    target_node_id INTEGER NOT NULL,
    PRIMARY KEY (table_name, field, source_node_id, layer, target_node_id)
);

table _hnsw_indexes ON _hnsw_indexes
CREATE TABLE _hnsw_indexes (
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

table _hnsw_nodes ON _hnsw_nodes
CREATE TABLE _hnsw_nodes (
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

table _ivf_assignments ON _ivf_assignments
CREATE TABLE "_ivf_assignments" (
    table_name TEXT NOT NULL,
    field TEXT NOT NULL,
    doc_id INTEGER NOT NULL,
    vector_ordinal INTEGER NOT NULL DEFAULT 0,
    centroid_id INTEGER NOT NULL,
    PRIMARY KEY (table_name, field, doc_id, vector_ordinal)
);

table _ivf_centroids ON _ivf_centroids
CREATE TABLE _ivf_centroids (
    table_name TEXT NOT NULL,
    field TEXT NOT NULL,
    centroid_id INTEGER NOT NULL,
    vector BLOB NOT NULL,
    PRIMARY KEY (table_name, field, centroid_id)
);

table _ivf_indexes ON _ivf_indexes
CREATE TABLE _ivf_indexes (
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

table _metadata ON _metadata
CREATE TABLE _metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL);

table _models ON _models
CREATE TABLE _models (
    name TEXT PRIMARY KEY,
    body TEXT NOT NULL
);

table _named_graphs ON _named_graphs
CREATE TABLE _named_graphs (
    name TEXT PRIMARY KEY
);

table _path_indexes ON _path_indexes
CREATE TABLE _path_indexes (
    graph_name TEXT PRIMARY KEY,
    label_sequences TEXT NOT NULL
);

table _postings ON _postings
CREATE TABLE _postings (
    table_name TEXT NOT NULL,
    field TEXT NOT NULL,
    term TEXT NOT NULL,
    doc_id INTEGER NOT NULL,
    positions BLOB NOT NULL,
    PRIMARY KEY (table_name, field, term, doc_id)
);

table _relations ON _relations
CREATE TABLE _relations (
    schema_name TEXT NOT NULL,
    relation_name TEXT NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('table', 'view', 'sequence', 'foreign_table')),
    PRIMARY KEY (schema_name, relation_name),
    UNIQUE (schema_name, relation_name, kind),
    FOREIGN KEY (schema_name) REFERENCES _schemas(name) ON DELETE RESTRICT
);

table _schemas ON _schemas
CREATE TABLE _schemas (
    name TEXT PRIMARY KEY
);

table _scoring_params ON _scoring_params
CREATE TABLE _scoring_params (
    name TEXT PRIMARY KEY,
    params TEXT NOT NULL
);

table _sequences ON _sequences
CREATE TABLE "_sequences" (
    schema_name TEXT NOT NULL,
    relation_name TEXT NOT NULL,
    kind TEXT NOT NULL DEFAULT 'sequence' CHECK (kind = 'sequence'),
    start INTEGER NOT NULL,
    increment INTEGER NOT NULL,
    current INTEGER NOT NULL, called INTEGER NOT NULL DEFAULT 1 CHECK (called IN (0, 1)),
    PRIMARY KEY (schema_name, relation_name),
    FOREIGN KEY (schema_name, relation_name, kind)
        REFERENCES _relations(schema_name, relation_name, kind) ON DELETE CASCADE
);

table _table_field_analyzers ON _table_field_analyzers
CREATE TABLE _table_field_analyzers (
    table_name TEXT NOT NULL,
    field TEXT NOT NULL,
    phase TEXT NOT NULL,
    analyzer_name TEXT NOT NULL,
    PRIMARY KEY (table_name, field, phase)
);

table _tables ON _tables
CREATE TABLE "_tables" (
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

table _vectors ON _vectors
CREATE TABLE "_vectors" (
    table_name TEXT NOT NULL,
    field TEXT NOT NULL,
    doc_id INTEGER NOT NULL,
    vector_ordinal INTEGER NOT NULL DEFAULT 0,
    vector BLOB NOT NULL,
    PRIMARY KEY (table_name, field, doc_id, vector_ordinal)
);

table _views ON _views
CREATE TABLE _views (
    schema_name TEXT NOT NULL,
    relation_name TEXT NOT NULL,
    kind TEXT NOT NULL DEFAULT 'view' CHECK (kind = 'view'),
    definition_json TEXT NOT NULL,
    PRIMARY KEY (schema_name, relation_name),
    FOREIGN KEY (schema_name, relation_name, kind)
        REFERENCES _relations(schema_name, relation_name, kind) ON DELETE CASCADE
);

trigger _btree_documents_delete ON _documents
CREATE TRIGGER _btree_documents_delete
AFTER DELETE ON _documents
BEGIN
    DELETE FROM _btree_index_entries
     WHERE table_name = OLD.table_name AND doc_id = OLD.doc_id;
END;

trigger _btree_documents_doc_id_update ON _documents
CREATE TRIGGER _btree_documents_doc_id_update
AFTER UPDATE OF doc_id ON _documents
WHEN OLD.doc_id <> NEW.doc_id
BEGIN
    UPDATE _btree_index_entries SET doc_id = NEW.doc_id
     WHERE table_name = OLD.table_name AND doc_id = OLD.doc_id;
END;

trigger _btree_entries_document_insert ON _btree_index_entries
CREATE TRIGGER _btree_entries_document_insert
BEFORE INSERT ON _btree_index_entries
WHEN NOT EXISTS (SELECT 1 FROM _documents
                  WHERE table_name = NEW.table_name AND doc_id = NEW.doc_id)
BEGIN
    SELECT RAISE(ABORT, 'persistent B-tree entry has no backing document');
END;

trigger _btree_entries_document_update ON _btree_index_entries
CREATE TRIGGER _btree_entries_document_update
BEFORE UPDATE OF table_name, doc_id ON _btree_index_entries
WHEN NOT EXISTS (SELECT 1 FROM _documents
                  WHERE table_name = NEW.table_name AND doc_id = NEW.doc_id)
BEGIN
    SELECT RAISE(ABORT, 'persistent B-tree entry has no backing document');
END;

