// The 3D view of one terrain: reads the glTF model and the settings embedded in the page,
// shows the terrain lit from the north-west, with orbit and zoom, a switch between the file's
// textures and elevation colours, and a wireframe that shows the level of detail.
//
// The page says it is drawn by setting data-rendered="true" on <html> after the first frame
// (data-error with the message when it cannot be). Words after # set the start, separated by
// commas: "top" looks straight down with North up, "elevation" starts with elevation colours,
// "wireframe" with the wireframe, "bare" without the panel.
import * as THREE from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';

const root = document.documentElement;

function fail(message) {
  root.dataset.error = String(message);
  document.getElementById('status').textContent = `Cannot show the terrain: ${message}`;
}

function decodeBase64(text) {
  const binary = atob(text.replace(/\s+/g, ''));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes.buffer;
}

// Colours along the elevation, from the stops the page gives (lowest to highest).
function elevationColors(geometry, low, high, stops) {
  const positions = geometry.getAttribute('position');
  const colors = new Float32Array(positions.count * 3);
  const color = new THREE.Color();
  for (let i = 0; i < positions.count; ++i) {
    const t = Math.min(Math.max((positions.getY(i) - low) / (high - low || 1), 0), 1);
    const scaled = t * (stops.length - 1);
    const k = Math.min(Math.floor(scaled), stops.length - 2);
    const f = scaled - k;
    color.setRGB(stops[k][0] + (stops[k + 1][0] - stops[k][0]) * f,
                 stops[k][1] + (stops[k + 1][1] - stops[k][1]) * f,
                 stops[k][2] + (stops[k + 1][2] - stops[k][2]) * f, THREE.SRGBColorSpace);
    colors.set([color.r, color.g, color.b], i * 3);
  }
  return new THREE.BufferAttribute(colors, 3);
}

function describe(extras, meshes) {
  const count = (n, one, many) => `${n.toLocaleString('en')} ${n === 1 ? one : many}`;
  let vertices = 0, triangles = 0;
  for (const mesh of meshes) {
    vertices += mesh.geometry.getAttribute('position').count;
    triangles += mesh.geometry.index ? mesh.geometry.index.count / 3 : 0;
  }
  const level = extras.level === 0 ? 'the leaves' : `level ${extras.level}`;
  const error = extras.maxErrorMetres > 0 ? `, error up to ${extras.maxErrorMetres} m` : '';
  return {
    text: `${level}${error}: ${count(extras.grids ?? meshes.length, 'grid', 'grids')}, ` +
          `${count(vertices, 'vertex', 'vertices')}, ${count(triangles, 'triangle', 'triangles')}`,
    vertices,
    triangles,
  };
}

function show(gltf, config) {
  const options = new Set(location.hash.slice(1).split(/[,&]/));
  const canvas = document.getElementById('view');
  const renderer = new THREE.WebGLRenderer({ canvas, antialias: true });
  renderer.setPixelRatio(window.devicePixelRatio);
  const scene = new THREE.Scene();
  scene.background = new THREE.Color(0xbfd4e6);
  scene.add(gltf.scene);

  const box = new THREE.Box3().setFromObject(gltf.scene);
  const centre = box.getCenter(new THREE.Vector3());
  const size = box.getSize(new THREE.Vector3());
  const extent = Math.max(size.x, size.z, size.y, 1);

  // Light from the north-west (North is -z, West is -x), high in the sky, and some from the
  // sky and the ground all round.
  scene.add(new THREE.HemisphereLight(0xe8f0ff, 0x5a4a3a, 1.1));
  const sun = new THREE.DirectionalLight(0xffffff, 2.4);
  sun.position.copy(centre).add(new THREE.Vector3(-1, 1.2, -1).multiplyScalar(extent));
  sun.target.position.copy(centre);
  scene.add(sun, sun.target);

  const camera = new THREE.PerspectiveCamera(40, 1, extent / 1000, extent * 20);
  const controls = new OrbitControls(camera, canvas);
  controls.target.copy(centre);
  if (options.has('top')) {
    camera.up.set(0, 0, -1);  // North at the top of the picture
    camera.position.set(centre.x, box.max.y + 1.6 * Math.max(size.x, size.z), centre.z);
  } else {
    camera.position.copy(centre).add(new THREE.Vector3(-0.55, 0.6, 0.85).multiplyScalar(extent));
  }
  controls.update();

  const meshes = [];
  gltf.scene.traverse((object) => {
    if (object.isMesh) meshes.push(object);
  });
  // The surface steps back a little in depth so that the wireframe's lines lie on it.
  const surface = { polygonOffset: true, polygonOffsetFactor: 1, polygonOffsetUnits: 1 };
  const elevationMaterial = new THREE.MeshStandardMaterial({
    vertexColors: true, roughness: 1, metalness: 0, ...surface });
  const lines = new THREE.MeshBasicMaterial({
    color: 0x101820, wireframe: true, transparent: true, opacity: 0.45 });
  const textured = meshes.some((mesh) => mesh.material.map);
  const wireframes = [];
  for (const mesh of meshes) {
    mesh.material.setValues(surface);
    mesh.userData.fileMaterial = mesh.material;
    mesh.geometry.setAttribute('color',
      elevationColors(mesh.geometry, box.min.y, box.max.y, config.elevationStops));
    const wireframe = new THREE.Mesh(mesh.geometry, lines);
    wireframe.matrixAutoUpdate = false;
    wireframe.matrix.copy(mesh.matrixWorld);
    wireframes.push(wireframe);
    scene.add(wireframe);
  }
  if (options.has('bare')) document.getElementById('panel').hidden = true;

  // A plane at sea level where the model says where it is and the ground reaches below it.
  const seaLevel = gltf.asset.extras?.seaLevelMetres;
  const water = Number.isFinite(seaLevel) && seaLevel > box.min.y && seaLevel < box.max.y
    ? new THREE.Mesh(new THREE.PlaneGeometry(size.x, size.z),
      new THREE.MeshStandardMaterial({
        color: 0x2a6fa8, transparent: true, opacity: 0.6, roughness: 0.3, metalness: 0 }))
    : null;
  if (water) {
    water.rotation.x = -Math.PI / 2;
    water.position.set(centre.x, seaLevel, centre.z);
    scene.add(water);
    document.getElementById('water-label').hidden = false;
  }
  const waterBox = document.getElementById('water');
  waterBox.checked = water !== null && options.has('water');

  const texturesBox = document.getElementById('textures');
  const wireframeBox = document.getElementById('wireframe');
  texturesBox.checked = textured && !options.has('elevation');
  texturesBox.disabled = !textured;
  wireframeBox.checked = options.has('wireframe');

  const render = () => renderer.render(scene, camera);
  const apply = () => {
    for (const mesh of meshes) {
      mesh.material = texturesBox.checked ? mesh.userData.fileMaterial : elevationMaterial;
    }
    for (const wireframe of wireframes) wireframe.visible = wireframeBox.checked;
    if (water) water.visible = waterBox.checked;
    render();
  };
  const resize = () => {
    renderer.setSize(window.innerWidth, window.innerHeight);
    camera.aspect = window.innerWidth / Math.max(window.innerHeight, 1);
    camera.updateProjectionMatrix();
    render();
  };
  texturesBox.addEventListener('change', apply);
  wireframeBox.addEventListener('change', apply);
  waterBox.addEventListener('change', apply);
  controls.addEventListener('change', render);
  window.addEventListener('resize', resize);

  const stats = describe(gltf.asset.extras ?? {}, meshes);
  document.getElementById('status').textContent = stats.text;
  resize();
  apply();
  window.dunecastView = {
    vertices: stats.vertices, triangles: stats.triangles, textured, seaLevel: water ? seaLevel : null };
  requestAnimationFrame(() => {
    root.dataset.rendered = 'true';
  });
}

try {
  const config = JSON.parse(document.getElementById('terrain-config').textContent);
  const model = decodeBase64(document.getElementById('terrain-model').textContent);
  new GLTFLoader().parse(model, '', (gltf) => {
    try {
      show(gltf, config);
    } catch (error) {
      fail(error.message ?? error);
    }
  }, (error) => fail(error.message ?? error));
} catch (error) {
  fail(error.message ?? error);
}
