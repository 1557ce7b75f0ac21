// The keyword groups of the edit command language. Each group is one table
// of {keyword, branch} entries ended by {nullptr, nullptr}, defined in the
// group's own file; script_command finds a keyword's branch through them,
// so a new keyword needs only an entry in its group's table (and its word
// in the keyword order of script_command.cpp, which holds all 151).
#pragma once

#include "edit/script_command.h"

// Object kinds, physics shape codes, environment mapping, smoothing,
// names, the edit switches, the selected light and the panel settings
// (keywords_state.cpp).
extern const EditKeyword EditKeywordsState[];
// Conversion between the world and added tables, detaching, choosing the
// current object (keywords_conversion.cpp).
extern const EditKeyword EditKeywordsConversion[];
// Selection by name, texture and property text, whole tables, inversion,
// single flags, exchange (keywords_selection.cpp).
extern const EditKeyword EditKeywordsSelection[];

// Groups whose keywords come later; each file holds its table.
// Mesh repair and simplification (keywords_repair.cpp).
extern const EditKeyword EditKeywordsRepair[];
// Subdivision, curved patches, smooth refinement and winding reversal
// (keywords_refine.cpp).
extern const EditKeyword EditKeywordsRefine[];
// Face tagging by rule (keywords_facetags.cpp).
extern const EditKeyword EditKeywordsFaceTags[];
// Flags of added objects and face creation (keywords_flags.cpp).
extern const EditKeyword EditKeywordsFlags[];
// Face textures and texture mapping (keywords_mapping.cpp).
extern const EditKeyword EditKeywordsMapping[];
// Replace, merge, flatten, extrude, tag, vertex and face editing
// (keywords_faces.cpp).
extern const EditKeyword EditKeywordsFaces[];
// Warps, plumes, lights, clouds, placement generators and procedural meshes
// (keywords_scatter.cpp).
extern const EditKeyword EditKeywordsScatter[];
// Object creation, model import and banks (keywords_creation.cpp).
extern const EditKeyword EditKeywordsCreation[];
// Booleans and shattering (keywords_booleans.cpp).
extern const EditKeyword EditKeywordsBooleans[];
// Selection transforms, vertex tools, placement and alignment
// (keywords_transforms.cpp).
extern const EditKeyword EditKeywordsTransforms[];
// Shaping path, scene displacement and scaling, links, sun and ambient
// colours (keywords_paths.cpp).
extern const EditKeyword EditKeywordsPaths[];

// Sub-words of FACES that other groups provide: FACES TESSELATE
// (keywords_refine.cpp); FACES SETTAGTEX, TEXTURE, SETREF, SETREFLECT,
// SETWATERREFLECT and SETTEXREF (keywords_facetags.cpp).
EditOutcome EditFacesTesselate(EditLine &line);
EditOutcome EditFacesSetTagTex(EditLine &line);
EditOutcome EditFacesTexture(EditLine &line);
EditOutcome EditFacesSetRef(EditLine &line);
EditOutcome EditFacesSetReflect(EditLine &line);
EditOutcome EditFacesSetWaterReflect(EditLine &line);
EditOutcome EditFacesSetTexRef(EditLine &line);

// The panel-command switch: entry `id` (22 to 88) of script_strings named
// by word 0. True when it handled the command (keywords_panel.cpp).
bool EditPanelCommand(EditLine &line, int id);
