// The 3D view of one terrain. It draws the whole terrain from the root of the file's tree at
// once and refines it chunk by chunk where the camera needs detail: a node is replaced by its
// children when its error (the most its grid differs from the leaves, in metres) would span
// more than a few pixels on the screen. Skirts hang from every chunk's edges, so that
// neighbours of different levels leave no cracks. Chunks come from the page itself or, when a
// local server sent the page, from that server (loadChunk), which a rebuilt terrain reloads.
//
// The page says it has drawn by setting data-rendered="true" on <html> after the first frame
// (data-error with the message when it cannot), and data-settled="true" whenever nothing is
// left to load for the camera. Words after # set the start, separated by commas: "top" looks
// straight down with North up, "elevation" starts with elevation colours, "wireframe" with the
// wireframe, "water" with the water plane, "bare" without the panel, the scale and the
// cursor's position, "sse=N" refines until an error spans no more than N pixels (default 3).
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { MeshoptDecoder } from 'three/addons/libs/meshopt_decoder.module.js';

const root = document.documentElement;
const SIDE = 17;
const GRID_VERTICES = SIDE * SIDE;
const RING = 64;  // edge vertices, each with a skirt vertex below it
const VERTEX_BYTES = 8;
const RECORD_BYTES = 48;
const HAS_GRID = 1, HAS_PICTURE = 2, MAIN_DIAGONAL = 8;
// Wireframe colours by level, the leaves first.
const LEVEL_COLORS = [0xd7263d, 0xf46036, 0xe2b33c, 0x1b998b, 0x2e86de, 0x6c4ab6, 0x333333];

function fail(message) {
  root.dataset.error = String(message);
  document.getElementById('status').textContent = `Cannot show the terrain: ${message}`;
}

// ---- Chunks: where they come from and what they hold ----

// loadChunks(ids): the chunks of these nodes, in order (null for one the source lacks).

// The page's own chunks: the coarse levels before the script, so that the first picture needs
// no more of the page, the rest after it, read once the page has been parsed.
function embeddedSource(config) {
  const where = new Map();
  const index = config.chunkIndex ?? [];
  for (let i = 0, start = 0; i < index.length; i += 2) {
    where.set(index[i], [start, index[i + 1]]);
    start = index[i + 1];
  }
  const first = document.getElementById('terrain-chunks-first').textContent;
  let rest = null;
  const parsed = new Promise((resolve) => {
    if (document.readyState !== 'loading') resolve();
    else document.addEventListener('DOMContentLoaded', resolve);
  });
  const decode = (text) => {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes.buffer;
  };
  return {
    has: (id) => where.has(id),
    loadChunks: async (ids) => {
      const chunks = [];
      for (const id of ids) {
        const span = where.get(id);
        if (!span) {
          chunks.push(null);
        } else if (span[1] <= first.length) {
          chunks.push(decode(first.slice(span[0], span[1])));
        } else {
          if (rest === null) {
            await parsed;
            rest = document.getElementById('terrain-chunks').textContent;
          }
          chunks.push(decode(rest.slice(span[0] - first.length, span[1] - first.length)));
        }
      }
      return chunks;
    },
  };
}

// The server's chunks, many to a request: a browser spends milliseconds on every request.
function servedSource(generation) {
  return {
    has: () => true,
    loadChunks: async (ids) => {
      const response = await fetch(`chunks?g=${generation}&n=${ids.join(',')}`);
      if (!response.ok) throw new Error(`chunks ${ids[0]}...: HTTP ${response.status}`);
      const buffer = await response.arrayBuffer();
      const view = new DataView(buffer);
      const chunks = [];
      for (let at = 0; at + 4 <= buffer.byteLength;) {
        const length = view.getUint32(at, true);
        chunks.push(length > 0 ? buffer.slice(at + 4, at + 4 + length) : null);
        at += 4 + length;
      }
      return chunks;
    },
  };
}

function readRecord(view, at) {
  return {
    x0: view.getFloat64(at, true),
    z0: view.getFloat64(at + 8, true),
    spacing: view.getFloat64(at + 16, true),
    low: view.getFloat32(at + 24, true),
    high: view.getFloat32(at + 28, true),
    error: view.getFloat32(at + 32, true),
    node: view.getInt32(at + 36, true),
    level: view.getInt32(at + 40, true),
    flags: view.getUint32(at + 44, true),
  };
}

function parseChunk(buffer) {
  const view = new DataView(buffer);
  if (buffer.byteLength < 40 || view.getUint32(0, true) !== 0x31434344) {
    throw new Error('not a chunk');
  }
  const flags = view.getUint32(8, true);
  const count = view.getUint32(12, true);
  const gridBytes = view.getUint32(16, true);
  const pictureBytes = view.getUint32(20, true);
  const children = [];
  for (let i = 0; i < count; ++i) children.push(readRecord(view, 40 + i * RECORD_BYTES));
  const gridAt = 40 + count * RECORD_BYTES;
  let grid = null;
  if (flags & HAS_GRID) {
    grid = new Uint8Array(GRID_VERTICES * VERTEX_BYTES);
    MeshoptDecoder.decodeVertexBuffer(grid, GRID_VERTICES, VERTEX_BYTES,
      new Uint8Array(buffer, gridAt, gridBytes));
  }
  const picture = flags & HAS_PICTURE
    ? new Uint8Array(buffer, gridAt + gridBytes, pictureBytes) : null;
  return {
    children, grid, picture,
    base: view.getFloat64(24, true),
    multiplier: view.getFloat64(32, true),
  };
}

// ---- Meshes ----

// The edge of a grid once round, as vertex numbers: south row west to east, east column south
// to north, north row east to west, west column north to south.
const ringVertices = (() => {
  const ring = [];
  for (let c = 0; c < 16; ++c) ring.push(c);
  for (let r = 0; r < 16; ++r) ring.push(r * SIDE + 16);
  for (let c = 16; c > 0; --c) ring.push(16 * SIDE + c);
  for (let r = 16; r > 0; --r) ring.push(r * SIDE);
  return ring;
})();

// The cells' diagonals alternate as the file's triangulation halves its grid; the node says
// which diagonal the whole grid starts from. The grid's triangles come first, the skirts last.
function makeIndex(main) {
  const index = [];
  for (let r = 0; r < 16; ++r) {
    for (let c = 0; c < 16; ++c) {
      const a = r * SIDE + c, b = a + 1, d = a + SIDE, e = d + 1;
      if (((c + r) % 2 === 0) === main) index.push(a, b, e, a, e, d);
      else index.push(a, b, d, b, e, d);
    }
  }
  for (let i = 0; i < RING; ++i) {
    const t0 = ringVertices[i], t1 = ringVertices[(i + 1) % RING];
    const s0 = GRID_VERTICES + i, s1 = GRID_VERTICES + (i + 1) % RING;
    index.push(t0, s0, s1, t0, s1, t1);
  }
  return new THREE.BufferAttribute(new Uint16Array(index), 1);
}
const GRID_INDICES = 16 * 16 * 6;

class Terrain {
  constructor(config, view) {
    this.config = config;
    this.tree = config.tree;
    this.view = view;
    this.indices = { true: makeIndex(true), false: makeIndex(false) };
    this.stops = config.elevationStops;
  }

  // The mesh of a node, placed at its south-west corner; null when it has no grid.
  build(record, chunk, parentError) {
    if (!chunk.grid) return null;
    const { tree } = this;
    const n = GRID_VERTICES + RING;
    const positions = new Float32Array(n * 3);
    const normals = new Int8Array(n * 3);
    const uvs = new Float32Array(n * 2);
    const colors = new Float32Array(n * 3);
    const grid = new DataView(chunk.grid.buffer);
    const mpu = tree.metresPerUnit;
    // Coarse grids reach beyond the target; their outer vertices are held to its edge.
    const maxX = tree.width - record.x0, minZ = -tree.breadth - record.z0;
    const color = new THREE.Color();
    const span = (tree.high - tree.low) || 1;
    const stops = this.stops;
    for (let v = 0; v < GRID_VERTICES; ++v) {
      const c = v % SIDE, r = (v - c) / SIDE;
      const raw = grid.getUint16(v * VERTEX_BYTES, true);
      const y = Math.trunc((raw - chunk.base) * chunk.multiplier + chunk.base) * mpu;
      positions[v * 3] = Math.min(c * record.spacing, maxX);
      positions[v * 3 + 1] = y;
      positions[v * 3 + 2] = Math.max(-r * record.spacing, minZ);
      normals[v * 3] = grid.getInt8(v * VERTEX_BYTES + 2);
      normals[v * 3 + 1] = grid.getInt8(v * VERTEX_BYTES + 3);
      normals[v * 3 + 2] = grid.getInt8(v * VERTEX_BYTES + 4);
      uvs[v * 2] = c / 16;
      uvs[v * 2 + 1] = r / 16;
      const t = Math.min(Math.max((y - tree.low) / span, 0), 1) * (stops.length - 1);
      const k = Math.min(Math.floor(t), stops.length - 2), f = t - k;
      color.setRGB(stops[k][0] + (stops[k + 1][0] - stops[k][0]) * f,
                   stops[k][1] + (stops[k + 1][1] - stops[k][1]) * f,
                   stops[k][2] + (stops[k + 1][2] - stops[k][2]) * f, THREE.SRGBColorSpace);
      colors[v * 3] = color.r;
      colors[v * 3 + 1] = color.g;
      colors[v * 3 + 2] = color.b;
    }
    // Skirts reach below whatever a coarser neighbour may draw, except along the terrain's
    // own edge, where they would show as a wall.
    const depth = Math.max(parentError, record.error, 0.05 * record.spacing, 0.01 * span);
    for (let i = 0; i < RING; ++i) {
      const v = ringVertices[i], s = GRID_VERTICES + i;
      const x = positions[v * 3], z = positions[v * 3 + 2];
      const outer = record.x0 + x <= 0 || x >= maxX || record.z0 + z >= 0 || z <= minZ;
      positions.copyWithin(s * 3, v * 3, v * 3 + 3);
      positions[s * 3 + 1] -= outer ? 0 : depth;
      normals.copyWithin(s * 3, v * 3, v * 3 + 3);
      uvs.copyWithin(s * 2, v * 2, v * 2 + 2);
      colors.copyWithin(s * 3, v * 3, v * 3 + 3);
    }
    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute('position', new THREE.BufferAttribute(positions, 3));
    geometry.setAttribute('normal', new THREE.BufferAttribute(normals, 3, true));
    geometry.setAttribute('uv', new THREE.BufferAttribute(uvs, 2));
    geometry.setAttribute('color', new THREE.BufferAttribute(colors, 3));
    geometry.setIndex(this.indices[Boolean(record.flags & MAIN_DIAGONAL)]);
    geometry.computeBoundingSphere();
    geometry.computeBoundingBox();
    const mesh = new THREE.Mesh(geometry, this.view.elevationMaterial);
    mesh.position.set(record.x0, 0, record.z0);
    mesh.matrixAutoUpdate = false;
    mesh.updateMatrix();
    const lines = new THREE.BufferGeometry();
    lines.setAttribute('position', geometry.getAttribute('position'));
    lines.setIndex(geometry.index);
    lines.setDrawRange(0, GRID_INDICES);
    lines.boundingSphere = geometry.boundingSphere;
    const wireframe = new THREE.Mesh(lines, this.view.levelLines(record.level));
    wireframe.matrixAutoUpdate = false;
    mesh.add(wireframe);
    mesh.userData.wireframe = wireframe;
    return mesh;
  }
}

// ---- The view ----

function rendererName() {
  try {
    const gl = document.createElement('canvas').getContext('webgl2');
    const info = gl?.getExtension('WEBGL_debug_renderer_info');
    const name = info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : '';
    gl?.getExtension('WEBGL_lose_context')?.loseContext();
    return String(name);
  } catch {
    return '';
  }
}

function makeView(config, source) {
  const options = new Set(location.hash.slice(1).split(/[,&]/));
  const sseOption = [...options].find((o) => o.startsWith('sse='));
  const maxPixels = sseOption ? Number(sseOption.slice(4)) || 3 : 3;
  const minCellPixels = 16;
  const canvas = document.getElementById('view');
  // Without a GPU every sample costs: no antialiasing and one pixel per CSS pixel.
  const software = /SwiftShader|llvmpipe|softpipe/i.test(rendererName());
  const renderer = new THREE.WebGLRenderer({ canvas, antialias: !software });
  renderer.setPixelRatio(software ? 1 : window.devicePixelRatio);
  const scene = new THREE.Scene();
  scene.background = new THREE.Color(0xbfd4e6);
  let tree = config.tree;

  const surface = {
    polygonOffset: true, polygonOffsetFactor: 1, polygonOffsetUnits: 1, side: THREE.DoubleSide };
  const view = {
    elevationMaterial: new THREE.MeshStandardMaterial({
      vertexColors: true, roughness: 1, metalness: 0, ...surface }),
    lineMaterials: new Map(),
    levelLines(level) {
      if (!this.lineMaterials.has(level)) {
        this.lineMaterials.set(level, new THREE.MeshBasicMaterial({
          color: LEVEL_COLORS[Math.min(level, LEVEL_COLORS.length - 1)], wireframe: true,
          transparent: true, opacity: 0.6 }));
      }
      return this.lineMaterials.get(level);
    },
  };
  let terrain = new Terrain(config, view);

  const extentOf = (t) => Math.max(t.width, t.breadth, t.high - t.low, 1);
  let extent = extentOf(tree);
  const centre = new THREE.Vector3(tree.width / 2, (tree.low + tree.high) / 2, -tree.breadth / 2);

  scene.add(new THREE.HemisphereLight(0xe8f0ff, 0x5a4a3a, 1.1));
  const sun = new THREE.DirectionalLight(0xffffff, 2.4);
  // Light from the north-west (North is -z, West is -x), high in the sky.
  sun.position.copy(centre).add(new THREE.Vector3(-1, 1.2, -1).multiplyScalar(extent));
  sun.target.position.copy(centre);
  scene.add(sun, sun.target);
  const drawn = new THREE.Group();
  scene.add(drawn);

  const camera = new THREE.PerspectiveCamera(40, 1, extent / 10000, extent * 20);
  const controls = new OrbitControls(camera, canvas);
  controls.target.copy(centre);
  if (options.has('top')) {
    camera.up.set(0, 0, -1);  // North at the top of the picture
    camera.position.set(centre.x, tree.high + 1.6 * Math.max(tree.width, tree.breadth), centre.z);
  } else {
    camera.position.copy(centre).add(new THREE.Vector3(-0.55, 0.6, 0.85).multiplyScalar(extent));
  }
  controls.update();
  if (options.has('bare')) document.getElementById('panel').hidden = true;

  // A plane at sea level where the file says where it is and the ground reaches below it.
  let water = null;
  const waterBox = document.getElementById('water');
  const makeWater = () => {
    if (water) scene.remove(water);
    water = null;
    const seaLevel = tree.seaLevelMetres;
    if (Number.isFinite(seaLevel) && seaLevel > tree.low && seaLevel < tree.high) {
      water = new THREE.Mesh(new THREE.PlaneGeometry(tree.width, tree.breadth),
        new THREE.MeshStandardMaterial({
          color: 0x2a6fa8, transparent: true, opacity: 0.6, roughness: 0.3, metalness: 0 }));
      water.rotation.x = -Math.PI / 2;
      water.position.set(tree.width / 2, seaLevel, -tree.breadth / 2);
      scene.add(water);
    }
    document.getElementById('water-label').hidden = water === null;
  };
  makeWater();
  waterBox.checked = water !== null && options.has('water');

  const texturesBox = document.getElementById('textures');
  const wireframeBox = document.getElementById('wireframe');
  texturesBox.checked = tree.textured && !options.has('elevation');
  texturesBox.disabled = !tree.textured;
  wireframeBox.checked = options.has('wireframe');

  // ---- The nodes the page knows, loaded or not ----
  let nodes = new Map();  // node index -> { record, parentError, state, mesh, children }
  let generation = 0;
  const makeNode = (record, parentError) => ({
    record, parentError, state: 'none', mesh: null, children: null, texture: null, wanted: 0 });
  let rootNode = makeNode(tree.root, tree.root.error);
  nodes.set(tree.root.node, rootNode);

  const queue = new Set();
  const arrived = [];
  let inFlight = 0;
  // A few requests of a few dozen chunks keep both the server's threads and the page busy.
  const maxInFlight = 4;
  const batchSize = config.served ? 32 : 16;
  const stats = {
    // Times are performance.now(): milliseconds since the page began to load.
    requested: [], loaded: 0, failed: 0, firstPictureAt: null, settledAt: null, movedAt: 0,
    frames: 0, frameMsTotal: 0, frameMsMax: 0, decodeMs: 0, buildMs: 0,
  };

  const request = (node, priority) => {
    node.wanted = Math.max(node.wanted, priority);
    if (node.state !== 'none') return;
    if (!source.has(node.record.node)) {
      node.state = 'missing';
      return;
    }
    node.state = 'queued';
    queue.add(node);
  };
  // The most wanted chunks first, a batch at a time.
  const pump = () => {
    while (inFlight < maxInFlight && queue.size > 0) {
      const batch = [...queue].sort((a, b) => b.wanted - a.wanted).slice(0, batchSize);
      for (const node of batch) {
        queue.delete(node);
        node.state = 'loading';
        stats.requested.push({ node: node.record.node, level: node.record.level });
      }
      ++inFlight;
      const asked = generation;
      source.loadChunks(batch.map((node) => node.record.node))
        .then((buffers) => Promise.all(batch.map(async (node, i) => {
          if (!buffers[i]) {
            node.state = 'missing';
            return;
          }
          const t0 = performance.now();
          const chunk = parseChunk(buffers[i]);
          stats.decodeMs += performance.now() - t0;
          // The browser decodes the pictures of a batch side by side, off this thread.
          if (chunk.picture) {
            chunk.bitmap = await createImageBitmap(
              new Blob([chunk.picture], { type: 'image/png' }), { imageOrientation: 'flipY' });
          }
          if (asked === generation) arrived.push([node, chunk]);
        })))
        .catch((error) => {
          ++stats.failed;
          for (const node of batch) if (node.state === 'loading') node.state = 'missing';
          console.warn(String(error.message ?? error));
        })
        .finally(() => {
          --inFlight;
          pump();
          schedule();
        });
    }
  };

  const applyMaterial = (node) => {
    if (!node.mesh) return;
    node.mesh.material = texturesBox.checked && node.texture ? node.texture : view.elevationMaterial;
    node.mesh.userData.wireframe.visible = wireframeBox.checked;
  };

  // Builds what arrived, for a share of a frame (frames drawn in software take longer).
  const settleArrivals = () => {
    const start = performance.now();
    while (arrived.length > 0 && performance.now() - start < 30) {
      const [node, chunk] = arrived.shift();
      const t0 = performance.now();
      node.children = chunk.children.map((record) => {
        const child = makeNode(record, node.record.error);
        nodes.set(record.node, child);
        return child;
      });
      node.mesh = terrain.build(node.record, chunk, node.parentError);
      if (node.mesh && chunk.bitmap) {
        const texture = new THREE.Texture(chunk.bitmap);
        texture.flipY = false;
        texture.colorSpace = THREE.SRGBColorSpace;
        texture.anisotropy = 4;
        texture.needsUpdate = true;
        node.texture = new THREE.MeshStandardMaterial({
          map: texture, roughness: 1, metalness: 0, ...surface });
      }
      applyMaterial(node);
      node.state = 'ready';
      ++stats.loaded;
      stats.buildMs += performance.now() - t0;
    }
  };

  // ---- Choosing the nodes to draw ----
  const frustum = new THREE.Frustum();
  const box = new THREE.Box3();
  const matrix = new THREE.Matrix4();
  const boxOf = (record) => box.set(
    new THREE.Vector3(record.x0, record.low, Math.max(record.z0 - 16 * record.spacing, -tree.breadth)),
    new THREE.Vector3(Math.min(record.x0 + 16 * record.spacing, tree.width), record.high, record.z0));
  let chosen = [];
  let pending = 0;
  const choose = () => {
    matrix.multiplyMatrices(camera.projectionMatrix, camera.matrixWorldInverse);
    frustum.setFromProjectionMatrix(matrix);
    const height = renderer.domElement.clientHeight || 1;
    const perMetre = height / (2 * Math.tan(THREE.MathUtils.degToRad(camera.fov) / 2));
    chosen = [];
    pending = 0;
    const visit = (node) => {
      const { record } = node;
      boxOf(record);
      const visible = frustum.intersectsBox(box);
      const distance = Math.max(box.distanceToPoint(camera.position), camera.near);
      // A grid this close spans many pixels a cell even where its deltas say it is exact; one
      // whose cells are already small on the screen gains nothing from its children.
      const error = Math.max(record.error, 0.02 * record.spacing);
      const pixels = error * perMetre / distance;
      const cellPixels = record.spacing * perMetre / distance;
      const refine = node.children && node.children.length > 0 && visible &&
        pixels > maxPixels && cellPixels > minCellPixels &&
        record.error > config.maxErrorMetres;
      if (refine) {
        // Children the page does not hold (or that failed) leave the node as it is.
        let ready = true, lacking = false;
        for (const child of node.children) {
          request(child, pixels);
          if (child.state !== 'ready' && child.state !== 'missing') ready = false;
          if (child.state === 'missing' && child.record.flags & HAS_GRID) lacking = true;
        }
        if (ready && !lacking) {
          for (const child of node.children) visit(child);
          return;
        }
        if (!lacking) ++pending;
      }
      if (node.mesh) chosen.push(node);
    };
    const before = drawn.children;
    if (rootNode.state === 'ready') visit(rootNode);
    else request(rootNode, Infinity);
    const changed = before.length !== chosen.length ||
      chosen.some((node, i) => before[i] !== node.mesh);
    if (changed) {
      drawn.clear();
      for (const node of chosen) drawn.add(node.mesh);
    }
    return changed;
  };

  const scaleBox = document.getElementById('scale');
  const updateScale = () => {
    const height = renderer.domElement.clientHeight || 1;
    const distance = camera.position.distanceTo(controls.target);
    const metresPerPixel = 2 * distance * Math.tan(THREE.MathUtils.degToRad(camera.fov) / 2) / height;
    const wanted = metresPerPixel * 120;
    const power = Math.pow(10, Math.floor(Math.log10(wanted)));
    const length = [5, 2, 1].map((k) => k * power).find((l) => l <= wanted) ?? power;
    scaleBox.hidden = options.has('bare');
    scaleBox.querySelector('span').textContent =
      length >= 1000 ? `${length / 1000} km` : `${+length.toPrecision(3)} m`;
    scaleBox.querySelector('div').style.width = `${Math.round(length / metresPerPixel)}px`;
  };

  const progress = document.getElementById('progress');
  const loading = document.getElementById('loading');
  const status = document.getElementById('status');
  const describe = () => {
    const levels = chosen.map((n) => n.record.level);
    const finest = levels.length ? Math.min(...levels) : null;
    const coarsest = levels.length ? Math.max(...levels) : null;
    const count = (n, one, many) => `${n.toLocaleString('en')} ${n === 1 ? one : many}`;
    const levelText = finest === null ? '' : finest === coarsest ? `level ${finest}`
      : `levels ${coarsest} to ${finest}`;
    status.textContent = `${count(chosen.length, 'chunk', 'chunks')} drawn (${levelText}), ` +
      `${count(chosen.length * GRID_VERTICES, 'vertex', 'vertices')}`;
    const waiting = queue.size + inFlight + arrived.length;
    const partial = config.embeddedFinestLevel !== undefined
      ? ` The page holds levels down to ${config.embeddedFinestLevel}; ` +
        '`dunecast view --serve` shows every level.' : '';
    loading.textContent = waiting > 0
      ? `Loading ${count(waiting, 'chunk', 'chunks')}… (${stats.loaded} loaded)${partial}`
      : `${count(stats.loaded, 'chunk', 'chunks')} loaded.${partial}`;
    progress.classList.toggle('done', waiting === 0);
    progress.firstElementChild.style.width =
      `${Math.round(100 * stats.loaded / Math.max(stats.loaded + waiting, 1))}%`;
  };

  // ---- The cursor's ground position ----
  const raycaster = new THREE.Raycaster();
  const pointer = new THREE.Vector2();
  const cursorBox = document.getElementById('cursor');
  let pointerMoved = false;
  canvas.addEventListener('pointermove', (event) => {
    const rect = canvas.getBoundingClientRect();
    pointer.set((event.clientX - rect.left) / rect.width * 2 - 1,
                -((event.clientY - rect.top) / rect.height) * 2 + 1);
    pointerMoved = true;
    schedule();
  });
  const updateCursor = () => {
    pointerMoved = false;
    raycaster.setFromCamera(pointer, camera);
    const hit = raycaster.intersectObjects(chosen.map((n) => n.mesh), false)[0];
    cursorBox.hidden = !hit || options.has('bare');
    if (hit) {
      const p = hit.point;
      const m = (value) => `${Math.round(value).toLocaleString('en')} m`;
      cursorBox.textContent = `x ${m(p.x)}  z ${m(p.z)}  elevation ${m(p.y)}`;
      window.dunecastView.cursor = { x: p.x, y: p.y, z: p.z };
    }
  };

  // ---- Frames ----
  let scheduled = false;
  let dirty = true;  // something besides the chosen chunks changed the picture
  let changed = false;  // the chosen chunks changed since the last picture
  let lastRender = 0;
  function frame() {
    scheduled = false;
    settleArrivals();
    pump();
    camera.updateMatrixWorld();
    // Drawn when the picture changes, and while chunks pour in at most a few times a second:
    // a frame drawn in software holds up the page for as long as it takes to draw.
    changed = choose() || changed;
    const loading = queue.size + inFlight + arrived.length > 0;
    const due = !loading || stats.firstPictureAt === null ||
      performance.now() - lastRender > 5 * (stats.frameMsMax + 50);
    if (dirty || (changed && due)) {
      dirty = false;
      changed = false;
      if (water) water.visible = waterBox.checked;
      const t0 = performance.now();
      renderer.render(scene, camera);
      const ms = performance.now() - t0;
      lastRender = performance.now();
      ++stats.frames;
      stats.frameMsTotal += ms;
      stats.frameMsMax = Math.max(stats.frameMsMax, ms);
    }
    updateScale();
    if (pointerMoved) updateCursor();
    describe();
    const busy = loading || pending > 0 || changed;
    const api = window.dunecastView;
    api.vertices = chosen.length * GRID_VERTICES;
    api.triangles = chosen.length * 512;
    api.chunks = chosen.length;
    api.levels = chosen.map((n) => n.record.level);
    if (chosen.length > 0 && stats.firstPictureAt === null) {
      stats.firstPictureAt = performance.now();
      requestAnimationFrame(() => { root.dataset.rendered = 'true'; });
    }
    root.dataset.settled = String(!busy && chosen.length > 0);
    if (!busy && chosen.length > 0 && stats.settledAt === null) {
      stats.settledAt = performance.now();
    }
    if (busy) schedule();
  }
  // Loading goes on between frames: a headless or hidden page gets few animation frames.
  function schedule(redraw = false) {
    dirty = dirty || redraw;
    if (!scheduled) {
      scheduled = true;
      if (dirty) requestAnimationFrame(frame);
      else setTimeout(frame, 0);
    }
  }

  const applyAll = () => {
    for (const node of nodes.values()) applyMaterial(node);
    schedule(true);
  };
  texturesBox.addEventListener('change', applyAll);
  wireframeBox.addEventListener('change', applyAll);
  waterBox.addEventListener('change', () => schedule(true));
  const moved = () => {
    root.dataset.settled = 'false';
    stats.settledAt = null;
    stats.movedAt = performance.now();
    schedule(true);
  };
  controls.addEventListener('change', moved);
  const resize = () => {
    renderer.setSize(window.innerWidth, window.innerHeight);
    camera.aspect = window.innerWidth / Math.max(window.innerHeight, 1);
    camera.updateProjectionMatrix();
    schedule(true);
  };
  window.addEventListener('resize', resize);

  // A rebuilt terrain: its tree and chunks anew, the camera where it is. The old chunks stay
  // on screen until the new root has come.
  const reload = (newTree, newSource) => {
    tree = newTree;
    config.tree = newTree;
    terrain = new Terrain(config, view);
    ++generation;
    source = newSource;
    queue.clear();
    arrived.length = 0;
    const old = nodes;
    nodes = new Map();
    rootNode = makeNode(tree.root, tree.root.error);
    nodes.set(tree.root.node, rootNode);
    const previous = chosen.map((n) => n.mesh);
    const keep = () => {
      if (rootNode.state !== 'ready') {
        for (const mesh of previous) drawn.add(mesh);
        requestAnimationFrame(keep);
        return;
      }
      for (const node of old.values()) {
        node.mesh?.geometry.dispose();
        node.texture?.map?.dispose();
        node.texture?.dispose();
      }
    };
    makeWater();
    texturesBox.disabled = !tree.textured;
    extent = extentOf(tree);
    schedule(true);
    requestAnimationFrame(keep);
  };

  window.dunecastView = {
    vertices: 0, triangles: 0, textured: tree.textured,
    seaLevel: water ? tree.seaLevelMetres : null,
    stats,
    get generation() { return generation; },
    // For tests and measurements: put the camera at |position| looking at |target| (metres).
    setCamera(position, target) {
      camera.position.set(...position);
      controls.target.set(...target);
      controls.update();
      moved();
    },
    // The mean time of |count| frames drawn one after the other, each waited for (ms).
    measureFrames(count = 20) {
      const gl = renderer.getContext();
      const t0 = performance.now();
      for (let i = 0; i < count; ++i) {
        renderer.render(scene, camera);
        gl.finish();
      }
      return (performance.now() - t0) / count;
    },
    extent: { width: tree.width, breadth: tree.breadth, low: tree.low, high: tree.high },
  };
  resize();
  return { reload };
}

async function main() {
  const config = JSON.parse(document.getElementById('terrain-config').textContent);
  await MeshoptDecoder.ready;
  if (!config.served) {
    makeView(config, embeddedSource(config));
    return;
  }
  // Served: the server's generation grows when the terrain is rebuilt.
  const generationOf = async () => (await (await fetch('generation', { cache: 'no-store' })).text()).trim();
  let generation = await generationOf();
  const view = makeView(config, servedSource(generation));
  setInterval(async () => {
    try {
      const now = await generationOf();
      if (now === generation) return;
      generation = now;
      const tree = await (await fetch('tree', { cache: 'no-store' })).json();
      view.reload(tree, servedSource(generation));
    } catch {
      // The server has stopped: the view stays as it is.
    }
  }, 1000);
}

main().catch((error) => fail(error.message ?? error));
